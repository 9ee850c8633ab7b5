# The modules' logic against the stand-in tirvctl: the arguments they give
# it, what each of its statuses means for the task, check and diff mode, the
# settings before from the journal, tirvctl's failures, the reply port's lock.

import json
import os
import sys
import threading
import time
import unittest

from ansible_support import FIELDS, JOURNAL_HEADER, SETTINGS, AnsibleCase, journal_line, row

NEW = dict(SETTINGS, telemetry_port=6100)
HELP = "Run 'tirvctl --help' for the commands and options.\n"


class SettingsModule(AnsibleCase):
    def settings(self, check=False, diff=False, **args):
        return self.run_module('settings', self.common(address='10.0.0.5', **args), check, diff)

    def test_every_status_of_a_write(self):
        # status, exit status, failed, changed
        cases = [
            ('ok', 0, False, True),
            ('unchanged', 0, False, False),
            ('mismatch', 1, True, True),
            ('no-reply-after-write', 1, True, True),
            ('lost', 1, True, True),
            ('reverted', 1, True, False),
            ('refused', 1, True, False),
            ('skipped', 1, True, False),
            ('pending', 1, True, True),
            ('no-reply', 1, True, False),
            ('bad-reply', 1, True, False),
            ('error', 1, True, False),
            ('on-fire', 1, True, False),
        ]
        for status, rc, failed, changed in cases:
            with self.subTest(status=status):
                self.plan(dict(out=[row(status=status, detail='the detail of ' + status)], rc=rc))
                result = self.settings(telemetry_port=6100)
                self.assertEqual(result.get('failed', False), failed, result)
                self.assertEqual(result['changed'], changed, result)
                self.assertEqual(result['status'], status)
                self.assertEqual(result['detail'], 'the detail of ' + status)
                if failed:
                    self.assertIn(status, result['msg'])
                    self.assertIn('the detail of ' + status, result['msg'])

    def test_the_command_line_holds_the_fields_given_and_nothing_else(self):
        cases = [
            (dict(), []),
            (dict(telemetry_port=6100, netmask='255.255.0.0'), ['--telemetry-port=6100', '--netmask=255.255.0.0']),
            # A value that begins with "-" stays one word with its option.
            (dict(mac='-x', gateway='0.0.0.0'), ['--gateway=0.0.0.0', '--mac=-x']),
            (dict(revert=False), ['--no-revert']),
        ]
        for args, fields in cases:
            with self.subTest(args=args):
                self.forget_calls()
                self.plan(dict(out=[row()]))
                self.settings(port=4100, timeout=50, retries=0, **args)
                argv = self.calls()[0]
                self.assertEqual(argv[:7], ['--format', 'json', '--no-progress', '--port=4100',
                                            '--reply-port=%d' % self.reply_port, '--timeout=50', '--retries=0'])
                self.assertEqual(argv[7:9], ['write', '--no-clock'])
                self.assertEqual(argv[-2:], ['--', '10.0.0.5'])
                options = [a for a in argv[9:-2] if not a.startswith('--journal=')]
                self.assertEqual(options, fields)

    def test_a_bad_option_fails_before_tirvctl_runs(self):
        self.plan(dict(out=[row()]))
        cases = [
            dict(telemetry_port='six'),
            dict(revert='perhaps'),
            dict(bogus=1),
        ]
        for args in cases:
            with self.subTest(args=args):
                result = self.settings(**args)
                self.assertTrue(result['failed'])
                self.assertIn(list(args)[0], result['msg'])
        self.assertEqual(self.calls(), [])

    def test_check_mode_runs_a_dry_run_and_tells_whether_a_write_would_happen(self):
        would_send = 'would send <17E4#...>'
        cases = [
            ('a new value', [row(status='current'), row(status='dry-run', detail=would_send, telemetry_port=6100)],
             True, NEW),
            ('the same values', [row(status='current'), row(status='dry-run', detail=would_send)], False, SETTINGS),
            ('already held', [row(status='unchanged')], False, SETTINGS),
        ]
        for name, rows, changed, after in cases:
            with self.subTest(name):
                self.plan(dict(out=rows))
                result = self.settings(check=True, diff=True, telemetry_port=6100, journal=self.path('j.csv'))
                self.assertNotIn('failed', result)
                self.assertEqual(result['changed'], changed)
                self.assertEqual(result['before'], SETTINGS)
                self.assertEqual(result['after'], after)
                self.assertEqual(result['settings'], SETTINGS, 'the device holds what it held')
                argv = self.calls()[-1]
                self.assertIn('--dry-run', argv)
                self.assertFalse([a for a in argv if a.startswith('--journal')], 'check mode writes no journal')
        self.assertFalse(os.path.exists(self.path('j.csv')))

    def test_check_mode_fails_as_the_write_would(self):
        self.plan(dict(out=[row(status='refused', detail='address conflict: the device with MAC 1 answers')], rc=1))
        result = self.settings(check=True, ip_address='10.0.0.6')
        self.assertTrue(result['failed'])
        self.assertEqual(result['msg'], 'refused: address conflict: the device with MAC 1 answers')

    def test_diff_mode_shows_the_seven_settings_before_and_after(self):
        self.plan(dict(out=[row(telemetry_port=6100)], journal=[journal_line(SETTINGS, NEW, 'pending'),
                                                                  journal_line(SETTINGS, NEW, 'ok')]))
        result = self.settings(diff=True, telemetry_port=6100)
        before = ''.join('%s: %s\n' % (f, SETTINGS[f]) for f in FIELDS)
        self.assertEqual(result['diff'], dict(before=before, after=before.replace('6024', '6100'),
                                              before_header='10.0.0.5', after_header='10.0.0.5'))
        self.assertEqual(self.settings(telemetry_port=6100).get('diff'), None, 'no diff unless asked')

    def test_the_settings_before_come_from_the_journal_record_of_this_run(self):
        # A journal that holds another run's record of the same device already.
        older = dict(SETTINGS, telemetry_port=5000)
        journal = self.write('site.csv', JOURNAL_HEADER + journal_line(older, SETTINGS))
        kept = self.read('site.csv')
        self.plan(dict(out=[row(telemetry_port=6100)], journal=[journal_line(SETTINGS, NEW, 'pending'),
                                                                  journal_line(SETTINGS, NEW, 'ok')]))
        result = self.settings(telemetry_port=6100, journal=journal)
        self.assertEqual(result['before'], SETTINGS)
        self.assertEqual(result['after'], NEW)
        self.assertEqual(result['settings'], NEW)
        self.assertTrue(self.read('site.csv').startswith(kept), 'the journal is only appended to')
        self.assertIn('--journal=' + journal, self.calls()[0])

    def test_without_a_journal_the_run_has_its_own_and_removes_it(self):
        self.plan(dict(out=[row(telemetry_port=6100)], journal=[journal_line(SETTINGS, NEW)]))
        result = self.settings(telemetry_port=6100)
        self.assertEqual(result['before'], SETTINGS)
        own = [a.split('=', 1)[1] for a in self.calls()[0] if a.startswith('--journal=')]
        self.assertEqual(len(own), 1)
        self.assertFalse(os.path.exists(own[0]))

    def test_a_device_text_guarded_in_the_journal_is_its_own_again(self):
        odd = dict(SETTINGS, mac='=HYPERLINK("x")')
        guarded = journal_line(odd, odd).replace(',=HYPERLINK("x"),', ",\"'=HYPERLINK(\"\"x\"\")\",")
        self.plan(dict(out=[row(settings=odd)], journal=[guarded]))
        self.assertEqual(self.settings(telemetry_port=6024)['before']['mac'], '=HYPERLINK("x")')

    def test_when_tirvctl_cannot_run_the_task_fails_with_its_message(self):
        cases = [
            ('bad arguments', dict(out='', err="tirvctl: --netmask: '255.0.255.0' is no netmask\n" + HELP, rc=2),
             "tirvctl: --netmask: '255.0.255.0' is no netmask"),
            ('reply port taken', dict(out='', err='tirvctl: cannot bind UDP 0.0.0.0:4000: Address in use\n', rc=3),
             'tirvctl: cannot bind UDP 0.0.0.0:4000: Address in use'),
            ('no table', dict(out='[{"host": 1}]', rc=0), 'without a result table'),
            ('not json', dict(out='host status\n', rc=1), 'without a result table'),
            ('stopped', dict(out=[row()], err='tirvctl: stopped by SIGTERM\n', rc=143),
             'tirvctl was stopped by SIGTERM; the devices in flight finished: tirvctl: stopped by SIGTERM'),
            ('killed', dict(out='', rc=137), 'tirvctl exited with status 137'),
            ('a journal that took no record', dict(out=[row()], rc=1,
                                                   err="tirvctl: --journal: cannot write to 'j.csv': No space\n"),
             "tirvctl: --journal: cannot write to 'j.csv': No space"),
        ]
        for name, answer, message in cases:
            with self.subTest(name):
                self.plan(answer)
                result = self.settings(netmask='255.0.255.0')
                self.assertTrue(result['failed'])
                self.assertIn(message, result['msg'])
                self.assertNotIn('--help', result['msg'])

    def test_a_missing_program_is_named(self):
        result = self.run_module('settings', dict(address='10.0.0.5', tirvctl=self.path('none')))
        self.assertTrue(result['failed'])
        self.assertEqual(result['msg'], 'tirvctl: %s is not an executable program' % self.path('none'))
        result = self.run_module('settings', dict(address='10.0.0.5', tirvctl='tirvctl-of-nobody'))
        self.assertIn("no program 'tirvctl-of-nobody' on PATH", result['msg'])

    def test_tirvctl_warnings_become_the_task_warnings(self):
        self.plan(dict(out=[row()], err='tirvctl: warning: 10.9.0.5 is outside every local subnet\n'
                                         'tirvctl: write: 1 target: 1 ok\n'))
        result = self.settings(ip_address='10.9.0.5')
        self.assertEqual(result['warnings'], ['10.9.0.5 is outside every local subnet'])


class ReplyPortLock(AnsibleCase):
    def test_runs_of_one_reply_port_take_turns(self):
        self.plan(dict(out=[row()], sleep=0.3))
        results = []
        runs = [threading.Thread(target=lambda: results.append(
            self.run_module('settings', self.common(address='10.0.0.5')))) for _ in range(4)]
        for run in runs:
            run.start()
        for run in runs:
            run.join()
        self.assertEqual([r.get('failed', False) for r in results], [False] * 4)
        with open(self.path('tool', 'ends.jsonl')) as f:
            spans = sorted((s['start'], s['end']) for s in map(json.loads, f))
        self.assertEqual(len(spans), 4)
        for earlier, later in zip(spans, spans[1:]):
            self.assertLessEqual(earlier[1], later[0], 'two runs of one reply port overlapped: %s' % spans)

    def test_a_run_that_waits_longer_than_lock_timeout_fails_and_sends_nothing(self):
        sys.path.insert(0, os.path.join(self.dir, 'collections'))
        from ansible_collections.tirv.cont.plugins.module_utils import tirvctl
        path = tirvctl.lock_path(self.reply_port)
        self.plan(dict(out=[row()]))
        with tirvctl.reply_port_lock(self.reply_port, 0):
            started = time.monotonic()
            result = self.run_module('clock', self.common(address='10.0.0.5', lock_timeout=1))
            self.assertGreaterEqual(time.monotonic() - started, 1)
        self.assertTrue(result['failed'])
        self.assertIn('reply port %d is still in use by another run after 1 s' % self.reply_port, result['msg'])
        self.assertIn(path, result['msg'])
        self.assertEqual(self.calls(), [])
        # Released, the next run goes ahead.
        self.assertNotIn('failed', self.run_module('clock', self.common(address='10.0.0.5', lock_timeout=1)))

    def test_the_lock_belongs_to_a_port_of_one_network_stack(self):
        sys.path.insert(0, os.path.join(self.dir, 'collections'))
        from ansible_collections.tirv.cont.plugins.module_utils import tirvctl
        stack = os.readlink('/proc/self/ns/net').strip('net:[]')
        self.assertEqual(tirvctl.lock_path(4000, self.dir), os.path.join(self.dir, 'tirv-cont-net%s-udp4000.lock'
                                                                        % stack))
        self.assertNotEqual(tirvctl.lock_path(4000), tirvctl.lock_path(4001))
        # Another user's lock file is used as it is: opened to read, never followed as a link.
        os.symlink(self.path('elsewhere'), tirvctl.lock_path(4000, self.dir))
        with self.assertRaises(tirvctl.TirvctlError):
            with tirvctl.reply_port_lock(4000, 0, self.dir):
                pass
        self.assertFalse(os.path.exists(self.path('elsewhere')))


class SettingsInfoModule(AnsibleCase):
    def test_reads_the_targets_and_returns_the_devices(self):
        rows = [row('10.0.0.5'), row('10.0.0.6', ip_address='10.0.0.6', telemetry_port='6024x')]
        self.plan(dict(out=rows))
        for check in (False, True):
            result = self.run_module('settings_info', self.common(targets=['10.0.0.5-6']), check=check)
            self.assertEqual(result['devices'], rows)
            self.assertFalse(result['changed'])
        self.assertEqual(self.calls()[0][7:], ['read', '--', '10.0.0.5-6'])

    def test_a_target_that_fails_fails_the_task_and_the_list_holds_all(self):
        rows = [row('10.0.0.5'), row('10.0.0.6', 'no-reply', 'no reply after 3 attempts', settings=False),
                row('10.0.0.7', 'bad-reply', 'reply does not decode: <1#2>', settings=False)]
        self.plan(dict(out=rows, rc=1))
        result = self.run_module('settings_info', self.common(targets=['10.0.0.5', '10.0.0.6', '10.0.0.7']))
        self.assertTrue(result['failed'])
        self.assertEqual(result['msg'], '2 of 3 targets failed: 10.0.0.6 no-reply: no reply after 3 attempts; '
                                        '10.0.0.7 bad-reply: reply does not decode: <1#2>')
        self.assertEqual(result['devices'], rows)

    def test_scan_lists_those_that_answer(self):
        self.plan(dict(out=[row('10.0.0.5')]))
        result = self.run_module('settings_info', self.common(targets=['10.0.0.0/24'], scan=True))
        self.assertEqual(len(result['devices']), 1)
        self.assertEqual(self.calls()[0][7:], ['scan', '--', '10.0.0.0/24'])

    def test_no_targets_is_an_error(self):
        result = self.run_module('settings_info', self.common(targets=[]))
        self.assertTrue(result['failed'])
        self.assertIn('targets is empty', result['msg'])
        self.assertEqual(self.calls(), [])


class ClockModule(AnsibleCase):
    def test_the_clock_is_always_changed(self):
        self.plan(dict(out=[row(status='sent', settings=False)]))
        for args, extra in [(dict(), []), (dict(time='2026-12-24 18:00:00'), ['--time=2026-12-24 18:00:00'])]:
            with self.subTest(args=args):
                result = self.run_module('clock', self.common(address='10.0.0.5', **args))
                self.assertEqual((result['changed'], result['status']), (True, 'sent'))
                self.assertEqual(self.calls()[-1][7:], ['clock'] + extra + ['--', '10.0.0.5'])

    def test_check_mode_sends_nothing(self):
        self.plan(dict(out=[row(status='sent', settings=False)]))
        result = self.run_module('clock', self.common(address='10.0.0.5'), check=True)
        self.assertTrue(result['changed'])
        self.assertEqual(self.calls(), [])

    def test_a_bad_time_is_refused_before_anything_is_sent(self):
        self.plan(dict(out=[row(status='sent', settings=False)]))
        for text in ['', '2026-02-30 10:00:00', '1999-12-31 23:59:59', '2026-12-24 24:00:00', '2026-12-24T18:00:00',
                     '2026-1-24 18:00:00']:
            with self.subTest(time=text):
                result = self.run_module('clock', self.common(address='10.0.0.5', time=text))
                self.assertTrue(result['failed'])
                self.assertIn("is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099", result['msg'])
        self.assertEqual(self.calls(), [])

    def test_a_clock_that_was_not_sent_fails(self):
        self.plan(dict(out=[row(status='error', detail='clock command not sent: Network is unreachable',
                                settings=False)], rc=1))
        result = self.run_module('clock', self.common(address='10.0.0.5'))
        self.assertTrue(result['failed'])
        self.assertEqual(result['msg'], 'error: clock command not sent: Network is unreachable')


if __name__ == '__main__':
    unittest.main()
