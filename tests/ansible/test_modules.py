# The modules' logic against the stand-in tirvctl: the arguments they give
# it, what each of its statuses means for the task, check and diff mode, the
# settings before from the journal, tirvctl's failures, the reply port's lock.

import json
import os
import signal
import subprocess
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

    def test_the_command_line_holds_the_options_and_the_file_the_fields_given(self):
        cases = [
            (dict(), 'host\r\n10.0.0.5\r\n', []),
            (dict(telemetry_port=6100, netmask='255.255.0.0'), 'host,telemetry_port,netmask\r\n10.0.0.5,6100,255.255.0.0\r\n',
             []),
            # A value that begins with "-" or "=" keeps it: apply takes the guard "'" away.
            (dict(mac='-x', gateway='0.0.0.0'), "host,gateway,mac\r\n10.0.0.5,0.0.0.0,'-x\r\n", []),
            (dict(mac="'=a,b"), "host,mac\r\n10.0.0.5,\"''=a,b\"\r\n", []),
            (dict(revert=False), 'host\r\n10.0.0.5\r\n', ['--no-revert']),
            (dict(bind='127.0.0.1', jobs=7), 'host\r\n10.0.0.5\r\n', []),
        ]
        for args, given, options in cases:
            with self.subTest(args=args):
                self.forget_calls()
                self.plan(dict(out=[row()]))
                self.settings(port=4100, timeout=50, retries=0, **args)
                call = self.call_records()[0]
                argv = call['argv']
                self.assertEqual(argv[:7], ['--format', 'json', '--no-progress', '--port=4100',
                                            '--reply-port=%d' % self.reply_port, '--timeout=50', '--retries=0'])
                bind = ['--bind=127.0.0.1'] if 'bind' in args else []
                self.assertEqual(argv[7:8 + len(bind)], bind + ['apply'])
                rest = argv[9 + len(bind):]
                self.assertEqual(rest[:2], ['--no-clock', '--jobs=%d' % args.get('jobs', 32)])
                self.assertEqual([a for a in rest[2:] if not a.startswith('--journal=')], options)
                self.assertEqual(call['input'], given)

    def test_an_empty_setting_is_refused_and_nothing_is_sent(self):
        self.plan(dict(out=[row()]))
        for field in ('gateway', 'ip_address', 'controller_ip', 'netmask', 'mac'):
            for check in (False, True):
                with self.subTest(field=field, check=check):
                    result = self.settings(check=check, **{field: ''})
                    self.assertTrue(result['failed'])
                    self.assertEqual(result['msg'], '%s: an empty value cannot be written' % field)
        self.assertEqual(self.calls(), [])

    def test_a_bad_option_fails_before_tirvctl_runs(self):
        self.plan(dict(out=[row()]))
        cases = [
            dict(telemetry_port='six'),
            dict(revert='perhaps'),
            dict(bogus=1),
            dict(bind='10.0.0.300'),
            dict(tirvctl=''),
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
                self.assertIn('--journal=' + self.path('j.csv'), argv, 'tirvctl checks the journal')
                self.assertEqual(result['commands'], ['<17E4#...>'] if name != 'already held' else [])
        self.assertFalse(os.path.exists(self.path('j.csv')))

    def test_check_mode_fails_when_the_journal_would_refuse_the_real_run(self):
        refused = "tirvctl: --journal: 'j.csv' is not a tirvctl journal (its first line is not the journal's header)\n"
        self.plan(dict(out='', err=refused + HELP, rc=2))
        result = self.settings(check=True, telemetry_port=6100, journal=self.path('j.csv'))
        self.assertTrue(result['failed'])
        self.assertIn('is not a tirvctl journal', result['msg'])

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
        self.assertEqual(result['commands'], ['<17D4#1789#0A.00.00.FE#0A.00.00.05#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-02>'])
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


def module_utils(case):
    """The collection's shared code, as the modules import it."""
    sys.path.insert(0, os.path.join(case.dir, 'collections'))
    from ansible_collections.tirv.cont.plugins.module_utils import tirvctl
    return tirvctl


class ReplyPortLock(AnsibleCase):
    def start(self, *runs):
        """Module runs (name, args, check) started at once; join() gives their results in this order."""
        results = [None] * len(runs)

        def one(i, name, args, check):
            results[i] = self.run_module(name, self.common(**args), check=check)
        threads = [threading.Thread(target=one, args=(i,) + tuple(run)) for i, run in enumerate(runs)]
        for thread in threads:
            thread.start()

        def join():
            for thread in threads:
                thread.join()
            return results
        return join

    def waiting(self, tirvctl, count, bind=None):
        """Returns once count requests wait in the spool of the test's reply port."""
        folder = tirvctl.lock_base(self.reply_port, bind) + '.d'
        for _ in range(600):
            if os.path.isdir(folder) and len([n for n in os.listdir(folder) if n.startswith('r-')]) >= count:
                return folder
            time.sleep(0.05)
        self.fail('%d requests never waited in %s' % (count, folder))

    def test_runs_that_meet_at_the_lock_make_one_tirvctl_run_and_each_gets_its_own_device(self):
        tirvctl = module_utils(self)
        for count in (2, 10, 50):
            with self.subTest(count=count):
                self.forget_calls()
                self.plan(dict(each=[row(status='ok', telemetry_port=6100)]))
                devices = ['10.0.%d.%d' % (count, i) for i in range(1, count + 1)]
                with tirvctl.reply_port_lock(self.reply_port, 0):
                    join = self.start(*[('settings', dict(address=a, telemetry_port=6100, jobs=64), False)
                                        for a in devices])
                    self.waiting(tirvctl, count)
                results = join()
                calls = self.call_records()
                self.assertEqual(len(calls), 1, 'runs that met took %d tirvctl runs' % len(calls))
                self.assertEqual(sorted(calls[0]['input'].split('\r\n')[1:-1]),
                                 sorted('%s,6100' % a for a in devices))
                for address, result in zip(devices, results):
                    self.assertNotIn('failed', result)
                    self.assertEqual((result['address'], result['status'], result['changed']), (address, 'ok', True))
                    self.assertEqual(result['settings']['telemetry_port'], 6100)

    def test_requests_of_other_options_or_the_same_device_go_into_runs_of_their_own(self):
        tirvctl = module_utils(self)
        self.plan(dict(each=[row(status='unchanged')]))
        runs = [
            ('settings', dict(address='10.0.0.1'), False),
            ('settings', dict(address='10.0.0.2', timeout=80), False),
            ('settings', dict(address='10.0.0.3'), True),
            ('settings', dict(address='10.0.0.4'), False),
            ('settings', dict(address='10.0.0.1'), False),
            ('settings', dict(address='10.0.0.5', journal=self.path('j.csv')), False),
            ('clock', dict(address='10.0.0.6'), False),
            ('clock', dict(address='10.0.0.7'), False),
            ('settings_info', dict(targets=['10.0.0.8']), False),
            ('settings_info', dict(targets=['10.0.0.9']), False),
            ('settings_info', dict(targets=['10.0.0.10-11']), False),
        ]
        with tirvctl.reply_port_lock(self.reply_port, 0):
            join = self.start(*runs)
            self.waiting(tirvctl, len(runs))
        results = join()
        self.assertEqual([r.get('failed', False) for r in results], [False] * len(runs), results)
        hosts = sorted(sorted(h for h in (c['input'].split('\r\n')[1:-1] if c['input'] else
                                          c['argv'][c['argv'].index('--') + 1:])) for c in self.call_records())
        self.assertEqual(hosts, [['10.0.0.1'], ['10.0.0.1', '10.0.0.4'], ['10.0.0.10-11'], ['10.0.0.2'],
                                 ['10.0.0.3'], ['10.0.0.5'], ['10.0.0.6', '10.0.0.7'], ['10.0.0.8', '10.0.0.9']])

    def test_waiting_runs_are_served_in_the_order_they_came(self):
        tirvctl = module_utils(self)
        self.plan(dict(each=[row(status='unchanged')]))
        devices = ['10.0.0.%d' % i for i in range(1, 9)]
        joins = []
        with tirvctl.reply_port_lock(self.reply_port, 0):
            for count, address in enumerate(devices, 1):
                joins.append(self.start(('settings', dict(address=address, jobs=1), False)))
                self.waiting(tirvctl, count)
        for join in joins:
            join()
        self.assertEqual([c['input'].split('\r\n')[1] for c in self.call_records()], devices)

    def test_a_holder_that_dies_leaves_its_requests_to_the_next(self):
        tirvctl = module_utils(self)
        self.plan(dict(each=[row(status='ok', telemetry_port=6100)]))
        with tirvctl.reply_port_lock(self.reply_port, 0):
            join = self.start(('settings', dict(address='10.0.0.5', telemetry_port=6100), False),
                              ('settings', dict(address='10.0.0.6', telemetry_port=6100), False))
            folder = self.waiting(tirvctl, 2)
            # This test holds the lock: it takes both requests as a holder would, and dies without results.
            for name in os.listdir(folder):
                if name.startswith('r-'):
                    os.rename(os.path.join(folder, name), os.path.join(folder, 't-' + name[2:]))
        results = join()
        self.assertEqual([r.get('status') for r in results], ['ok', 'ok'], results)
        self.assertEqual(len(self.calls()), 1)
        self.assertEqual(os.listdir(folder), [], 'the spool keeps nothing')

    def test_a_holder_killed_mid_run_keeps_the_port_until_tirvctl_ends_and_the_next_serves_what_it_took(self):
        tirvctl = module_utils(self)
        self.plan(dict(each=[row(status='ok')], sleep=1.5), dict(each=[row(status='ok')]))
        runs = {}
        for address in ('10.0.0.5', '10.0.0.6'):
            given = dict(ANSIBLE_MODULE_ARGS=self.common(address=address))
            runs[address] = subprocess.Popen([sys.executable, '-m',
                                              'ansible_collections.tirv.cont.plugins.modules.settings',
                                              json.dumps(given)], env=self.env, cwd=self.dir, stdout=subprocess.PIPE)
        with tirvctl.reply_port_lock(self.reply_port, 0):
            self.waiting(tirvctl, 2)
        # One of them holds the lock and runs tirvctl over both requests: it is killed there.
        while not self.calls():
            time.sleep(0.02)
        holder = [h for h in tirvctl.holders(tirvctl.lock_path(self.reply_port)) if h.startswith('pid ')]
        pid = int(holder[0].split()[1])
        survivor = [a for a, run in runs.items() if run.pid != pid]
        self.assertEqual(len(survivor), 1, 'the holder %s is no module run' % holder)
        os.kill(pid, signal.SIGKILL)
        out, _ = runs[survivor[0]].communicate(timeout=60)
        for run in runs.values():
            run.wait()
        result = json.loads(out)
        self.assertEqual((result['address'], result['status']), (survivor[0], 'ok'), result)
        calls = self.call_records()
        self.assertEqual(len(calls), 2)
        self.assertEqual(sorted(calls[0]['input'].split('\r\n')[1:-1]), ['10.0.0.5', '10.0.0.6'])
        self.assertEqual(calls[1]['input'].split('\r\n')[1:-1], survivor, 'the request of the killed run is dropped')
        with open(self.path('tool', 'ends.jsonl')) as f:
            spans = sorted((s['start'], s['end']) for s in map(json.loads, f))
        self.assertLessEqual(spans[0][1], spans[1][0], 'two tirvctl runs of one reply port overlapped')

    def test_a_run_that_waits_longer_than_lock_timeout_fails_names_the_holder_and_sends_nothing(self):
        tirvctl = module_utils(self)
        self.plan(dict(each=[row(status='sent', settings=False)]))
        with tirvctl.reply_port_lock(self.reply_port, 0):
            started = time.monotonic()
            result = self.run_module('clock', self.common(address='10.0.0.5', lock_timeout=1))
            self.assertGreaterEqual(time.monotonic() - started, 1)
        self.assertTrue(result['failed'])
        self.assertIn('reply port %d is still in use after 1 s of waiting: held by pid %d (' % (self.reply_port,
                                                                                                  os.getpid()),
                      result['msg'])
        self.assertIn(tirvctl.lock_path(self.reply_port), result['msg'])
        self.assertNotIn('another reply_port', result['msg'])
        self.assertEqual(self.calls(), [])
        # Released, the next run goes ahead; the request that gave up was never sent.
        self.assertNotIn('failed', self.run_module('clock', self.common(address='10.0.0.6', lock_timeout=1)))
        self.assertEqual([c[-1] for c in self.calls()], ['10.0.0.6'])

    def test_the_lock_belongs_to_a_port_and_local_address_of_one_network_stack(self):
        tirvctl = module_utils(self)
        stack = os.readlink('/proc/self/ns/net').strip('net:[]')
        self.assertEqual(tirvctl.lock_path(4000, self.dir), os.path.join(self.dir, 'tirv-cont-net%s-udp4000.lock'
                                                                        % stack))
        self.assertEqual(tirvctl.lock_path(4000, self.dir, '127.0.0.2'),
                         os.path.join(self.dir, 'tirv-cont-net%s-127.0.0.2-udp4000.lock' % stack))
        self.assertNotEqual(tirvctl.lock_path(4000), tirvctl.lock_path(4001))
        # Two addresses side by side; all addresses waits for either.
        with tirvctl.reply_port_lock(4000, 0, self.dir, '127.0.0.2'):
            with tirvctl.reply_port_lock(4000, 0, self.dir, '127.0.0.3'):
                with self.assertRaises(tirvctl.TirvctlError):
                    with tirvctl.reply_port_lock(4000, 0, self.dir):
                        pass
                with self.assertRaises(tirvctl.TirvctlError):
                    with tirvctl.reply_port_lock(4000, 0, self.dir, '127.0.0.2'):
                        pass
        # Another user's lock file is used as it is: opened to read, never followed as a link.
        os.symlink(self.path('elsewhere'), tirvctl.lock_path(4002, self.dir))
        with self.assertRaises(tirvctl.TirvctlError):
            with tirvctl.reply_port_lock(4002, 0, self.dir):
                pass
        self.assertFalse(os.path.exists(self.path('elsewhere')))

    def test_the_write_command_is_the_one_tirvctl_builds(self):
        tirvctl = module_utils(self)
        settings = dict(telemetry_port=6024, h323_port=6025, gateway='192.168.119.1', ip_address='192.168.119.141',
                        controller_ip='192.168.119.240', netmask='255.255.255.0', mac='00-AC-6E-24-18-02')
        self.assertEqual(tirvctl.write_command(settings),
                         '<1788#1789#C0.A8.77.01#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-02>')
        self.assertEqual(tirvctl.write_command(dict(settings, mac='a\\b\x01\u0436')),
                         '<1788#1789#C0.A8.77.01#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.00#a\\x5Cb\\x01\\xE6>')
        self.assertIsNone(tirvctl.write_command(dict(settings, gateway='x')))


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

    def test_a_shared_ip_address_or_mac_setting_is_warned(self):
        rows = [row('10.0.0.5', detail='same ip_address as 10.0.0.6'),
                row('10.0.0.6', detail='same ip_address as 10.0.0.5; same mac as 10.0.0.5')]
        self.plan(dict(out=rows))
        result = self.run_module('settings_info', self.common(targets=['10.0.0.5-6']))
        self.assertNotIn('failed', result)
        self.assertEqual(result['warnings'], ['10.0.0.5: same ip_address as 10.0.0.6', '10.0.0.6: same ip_address as '
                                              '10.0.0.5', '10.0.0.6: same mac as 10.0.0.5'])

    def test_the_settings_as_facts(self):
        self.plan(dict(out=[row('10.0.0.5')]))
        result = self.run_module('settings_info', self.common(targets=['10.0.0.5'], as_facts=True))
        self.assertEqual(result['ansible_facts'], dict(tirv_cont_settings=SETTINGS))
        self.assertNotIn('ansible_facts', self.run_module('settings_info', self.common(targets=['10.0.0.5'])))
        for targets, scan in [(['10.0.0.0/24'], False), (['10.0.0.5-9'], False), (['10.0.0.5', '10.0.0.6'], False),
                              (['10.0.0.5'], True)]:
            with self.subTest(targets=targets, scan=scan):
                result = self.run_module('settings_info', self.common(targets=targets, scan=scan, as_facts=True))
                self.assertIn('as_facts: give one device', result['msg'])

    def test_no_targets_is_an_error(self):
        for given in (dict(targets=[]), dict()):
            result = self.run_module('settings_info', self.common(**given))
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
                     '2026-1-24 18:00:00', '2026-12-24 -1:-5:-9', '2026-12-24 +1:+2:+3', '2026-12-24  1: 2: 3',
                     '2026-12-24\t18:00:00', '2100-01-01 00:00:00']:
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
