# The modules' logic against the stand-in tirvctl, which prints the rows the
# real tirvctl printed from the simulator (recorded by record_rows.py): the
# arguments they give it, how each row's verdict maps to the task, check and
# diff mode, tirvctl's failures, the reply port's lock.

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

from ansible_support import FIELDS, SETTINGS, AnsibleCase, answer, recorded, row

NEW = dict(SETTINGS, telemetry_port=6100)
HELP = "Run 'tirvctl --help' for the commands and options.\n"


def settings_of(recorded_row):
    return dict((f, recorded_row[f]) for f in FIELDS)


class SettingsModule(AnsibleCase):
    def settings(self, check=False, diff=False, **args):
        return self.run_module('settings', self.common(address='10.0.0.5', **args), check, diff)

    def test_each_recorded_row_of_a_write_maps_its_verdict_to_the_task(self):
        # situation, check mode, failed, changed
        cases = [
            ('apply-ok', False, False, True),
            ('apply-unchanged', False, False, False),
            ('apply-mismatch', False, True, True),
            ('apply-reverted', False, True, True),
            ('apply-refused', False, True, False),
            ('apply-no-reply', False, True, False),
            ('apply-code-page', False, False, True),
            ('apply-dry-run', True, False, True),
            ('apply-dry-run-unchanged', True, False, False),
            ('apply-refused', True, True, False),
        ]
        for name, check, failed, changed in cases:
            with self.subTest(name, check=check):
                rows, _ = recorded(name, '10.0.0.5')
                last = rows[-1]
                self.plan(answer(name))
                result = self.settings(check=check, telemetry_port=6100)
                self.assertEqual(result.get('failed', False), failed, result)
                self.assertEqual(result['changed'], changed, result)
                self.assertEqual((result['status'], result['detail']), (last['status'], last['detail']))
                self.assertEqual(result['commands'], last['commands'], 'every command sent, as tirvctl lists them')
                self.assertEqual(result['before'], last['before'] or (settings_of(last) if last['mac'] else None))
                if failed:
                    self.assertEqual(result['msg'], '%s: %s' % (last['status'], last['detail']))

    def test_a_write_sent_three_times_lists_three_commands(self):
        self.plan(answer('apply-mismatch'))
        result = self.settings(telemetry_port=6100)
        self.assertIn('3 writes sent', result['detail'])
        self.assertEqual(len(result['commands']), 3)

    def test_a_row_tirvctl_does_not_count_as_a_success_fails_whatever_its_status(self):
        self.plan(dict(out=[row(status='on-fire', detail='smoke', success=False)], rc=1))
        result = self.settings(telemetry_port=6100)
        self.assertTrue(result['failed'])
        self.assertEqual(result['msg'], 'on-fire: smoke')

    def test_the_command_line_holds_the_options_and_the_file_the_fields_given(self):
        cases = [
            (dict(), 'host\r\n10.0.0.5\r\n', []),
            (dict(telemetry_port=6100, netmask='255.255.0.0'), 'host,telemetry_port,netmask\r\n10.0.0.5,6100,255.255.0.0\r\n',
             []),
            # A value that begins with "-" or "=" keeps it: apply takes the guard "'" away.
            (dict(mac='-x', gateway='0.0.0.0'), "host,gateway,mac\r\n10.0.0.5,0.0.0.0,'-x\r\n", []),
            (dict(mac="'=a,b"), "host,mac\r\n10.0.0.5,\"''=a,b\"\r\n", []),
            # A MAC is taken exactly: quoted, apply keeps its blanks.
            (dict(mac='02-00-04-00-00-05 '), 'host,mac\r\n10.0.0.5,"02-00-04-00-00-05 "\r\n', []),
            (dict(mac='\ta b'), 'host,mac\r\n10.0.0.5,"\ta b"\r\n', []),
            # Blanks around an address go, as apply cuts them off its cells.
            (dict(ip_address=' 10.0.0.6', gateway='10.0.0.1 '), 'host,gateway,ip_address\r\n10.0.0.5,10.0.0.1,10.0.0.6\r\n',
             []),
            (dict(revert=False), 'host\r\n10.0.0.5\r\n', ['--no-revert']),
            (dict(bind='127.0.0.1', jobs=7), 'host\r\n10.0.0.5\r\n', []),
            (dict(journal='j.csv'), 'host\r\n10.0.0.5\r\n', ['--journal=j.csv']),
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
                self.assertEqual(rest[2:], options)
                self.assertEqual(call['input'], given)

    def test_a_setting_that_cannot_be_written_as_given_is_refused_and_nothing_is_sent(self):
        self.plan(dict(out=[row()]))
        cases = []
        for field in ('gateway', 'ip_address', 'controller_ip', 'netmask', 'mac'):
            cases += [(field, '', '%s: an empty value cannot be written' % field),
                      (field, ' ', "%s: ' ' is blanks only; an empty value cannot be written" % field),
                      (field, '\t ', "%s: '\\t ' is blanks only; an empty value cannot be written" % field)]
        cases += [
            ('mac', '\u00dcn\u00ef-\u00e7\u00f8d\u00e9-\u20ac', "mac: '\u00dc' has no byte in Windows-1251"),
            ('mac', 'MAC-\u0410\u00f8', "mac: '\u00f8' has no byte in Windows-1251"),
        ]
        for field, value, message in cases:
            for check in (False, True):
                with self.subTest(field=field, value=value, check=check):
                    result = self.settings(check=check, **{field: value})
                    self.assertTrue(result['failed'])
                    self.assertIn(message, result['msg'])
        self.assertEqual(self.calls(), [])

    def test_a_text_goes_to_tirvctl_in_windows_1251(self):
        self.plan(answer('apply-code-page-unchanged'))
        odd = recorded('apply-code-page-unchanged')[0][0]['mac']
        result = self.settings(mac=odd)
        self.assertEqual(self.call_records()[0]['input'], 'host,mac\r\n10.0.0.5,%s\r\n' % odd)
        self.assertEqual((result['changed'], result['commands']), (False, []))

    def test_a_bad_option_fails_before_tirvctl_runs(self):
        self.plan(dict(out=[row()]))
        cases = [
            dict(telemetry_port='six'),
            dict(revert='perhaps'),
            dict(bogus=1),
            dict(bind='10.0.0.300'),
            dict(tirvctl=''),
            dict(address=''),
        ]
        for args in cases:
            with self.subTest(args=args):
                result = self.run_module('settings', self.common(**dict(dict(address='10.0.0.5'), **args)))
                self.assertTrue(result['failed'])
                self.assertIn(list(args)[0], result['msg'])
        self.assertEqual(self.calls(), [])

    def test_check_mode_runs_a_dry_run_and_tells_whether_a_write_would_happen(self):
        for name, changed in [('apply-dry-run', True), ('apply-dry-run-unchanged', False)]:
            with self.subTest(name):
                rows, _ = recorded(name)
                self.plan(answer(name))
                result = self.settings(check=True, diff=True, telemetry_port=6100, journal=self.path('j.csv'))
                self.assertNotIn('failed', result)
                self.assertEqual(result['changed'], changed)
                self.assertEqual(result['before'], settings_of(rows[0]))
                self.assertEqual(result['after'], settings_of(rows[-1]))
                self.assertEqual(result['settings'], settings_of(rows[0]), 'the device holds what it held')
                argv = self.calls()[-1]
                self.assertIn('--dry-run', argv)
                self.assertIn('--journal=' + self.path('j.csv'), argv, 'tirvctl checks the journal')
                self.assertEqual(result['commands'], rows[-1]['commands'])
                self.assertEqual(bool(result['commands']), changed)
        self.assertFalse(os.path.exists(self.path('j.csv')))

    def test_check_mode_fails_when_the_journal_would_refuse_the_real_run(self):
        refused = "tirvctl: --journal: 'j.csv' is not a tirvctl journal (its first line is not the journal's header)\n"
        self.plan(dict(out='', err=refused + HELP, rc=2))
        result = self.settings(check=True, telemetry_port=6100, journal=self.path('j.csv'))
        self.assertTrue(result['failed'])
        self.assertIn('is not a tirvctl journal', result['msg'])

    def test_diff_mode_shows_the_seven_settings_before_and_after_as_tirvctl_read_them(self):
        rows, _ = recorded('apply-ok')
        self.plan(answer('apply-ok'))
        result = self.settings(diff=True, telemetry_port=6100)
        before = ''.join('%s: %s\n' % (f, rows[0]['before'][f]) for f in FIELDS)
        after = ''.join('%s: %s\n' % (f, rows[0][f]) for f in FIELDS)
        self.assertNotEqual(before, after)
        self.assertEqual(result['diff'], dict(before=before, after=after, before_header='10.0.0.5',
                                              after_header='10.0.0.5'))
        self.assertEqual(self.settings(telemetry_port=6100).get('diff'), None, 'no diff unless asked')

    def test_without_a_journal_tirvctl_keeps_none(self):
        self.plan(answer('apply-ok'))
        self.settings(telemetry_port=6100)
        self.assertEqual([a for a in self.calls()[0] if a.startswith('--journal')], [])

    def test_when_tirvctl_cannot_run_the_task_fails_with_its_message(self):
        old = [dict((k, v) for k, v in row().items() if k not in ('written', 'success', 'commands', 'before'))]
        cases = [
            ('bad arguments', dict(out='', err="tirvctl: --netmask: '255.0.255.0' is no netmask\n" + HELP, rc=2),
             "tirvctl: --netmask: '255.0.255.0' is no netmask"),
            ('reply port taken', dict(out='', err='tirvctl: cannot bind UDP 0.0.0.0:4000: Address in use\n', rc=3),
             'tirvctl: cannot bind UDP 0.0.0.0:4000: Address in use'),
            ('no table', dict(out='[{"host": 1}]', rc=0), 'without a result table'),
            ('not json', dict(out='host status\n', rc=1), 'without a result table'),
            ('no verdict', dict(out=old, rc=0), 'rows without its verdict'),
            ('stopped', dict(out=[row()], err='tirvctl: stopped by SIGTERM\n', rc=143),
             'tirvctl was stopped by SIGTERM; the devices in flight finished: tirvctl: stopped by SIGTERM'),
            ('killed', dict(out='', rc=137), 'tirvctl exited with status 137'),
            ('a journal that took no record', dict(out=[row()], rc=1,
                                                   err="tirvctl: --journal: cannot write to 'j.csv': No space\n"),
             "tirvctl: --journal: cannot write to 'j.csv': No space"),
        ]
        for name, given, message in cases:
            with self.subTest(name):
                self.plan(given)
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
                self.plan(dict(each=recorded('apply-ok')[0]))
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

    def test_a_holder_waits_for_the_forks_its_task_expects_before_it_runs(self):
        tirvctl = module_utils(self)
        lock = tirvctl.ReplyPortLock(self.reply_port)
        self.addCleanup(lock.close)
        spool = tirvctl.Spool(lock)
        self.addCleanup(shutil.rmtree, spool.folder, True)
        request = dict(kind='apply', address='10.0.0.5', options={}, fields={})
        spool.submit(request)

        def more():
            for _ in range(4):
                time.sleep(0.02)
                spool.submit(request)
        thread = threading.Thread(target=more)
        thread.start()
        spool.gather(5)
        waiting = spool._waiting()
        thread.join()
        self.assertEqual(waiting, 5, 'the holder ran before the forks it expected came')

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
                # Each with a timeout of its own, so that each is a run of its own.
                joins.append(self.start(('settings', dict(address=address, timeout=100 + count), False)))
                self.waiting(tirvctl, count)
        for join in joins:
            join()
        self.assertEqual([c['input'].split('\r\n')[1] for c in self.call_records()], devices)

    def test_a_holder_that_dies_leaves_its_requests_to_the_next(self):
        tirvctl = module_utils(self)
        self.plan(dict(each=recorded('apply-ok')[0]))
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

    def killed_holder(self, *answers):
        """Two module runs that meet at the lock; the one that holds it is killed while tirvctl runs
        over both. The survivor's result, its address, and tirvctl's calls."""
        tirvctl = module_utils(self)
        self.plan(*answers)
        runs = {}
        for address in ('10.0.0.5', '10.0.0.6'):
            given = dict(ANSIBLE_MODULE_ARGS=self.common(address=address, telemetry_port=6100))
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
        with open(self.path('tool', 'ends.jsonl')) as f:
            spans = sorted((s['start'], s['end']) for s in map(json.loads, f))
        for first, second in zip(spans, spans[1:]):
            self.assertLessEqual(first[1], second[0], 'two tirvctl runs of one reply port overlapped')
        self.assertEqual(os.listdir(tirvctl.lock_base(self.reply_port) + '.d'), [], 'the spool keeps nothing')
        return json.loads(out), survivor[0], self.call_records()

    def test_a_request_a_killed_holder_took_is_answered_from_that_run_and_never_sent_again(self):
        rows, _ = recorded('apply-ok')
        result, survivor, calls = self.killed_holder(dict(each=rows, sleep=1.5))
        self.assertEqual((result['address'], result['status'], result['changed']), (survivor, 'ok', True), result)
        self.assertEqual(result['commands'], rows[0]['commands'])
        self.assertEqual(len(calls), 1, 'the request was sent again')
        self.assertEqual(sorted(calls[0]['input'].split('\r\n')[1:-1]), ['10.0.0.5,6100', '10.0.0.6,6100'])

    def test_a_request_whose_run_left_no_result_fails_and_is_never_sent_again(self):
        # tirvctl itself dies with its holder, before it printed its table.
        result, _, calls = self.killed_holder(dict(out='', rc=137, sleep=1.5))
        self.assertTrue(result['failed'])
        self.assertEqual(result['msg'], 'the run that took it was killed; see the journal (none was given: read the '
                                        'device to know what it holds)')
        self.assertEqual(len(calls), 1)

    def test_a_run_that_waits_longer_than_lock_timeout_fails_names_the_holder_and_sends_nothing(self):
        tirvctl = module_utils(self)
        self.plan(dict(each=recorded('clock-sent')[0]))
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
        rows = [row('10.0.0.5'), recorded('read-no-reply', '10.0.0.6')[0][0],
                row('10.0.0.7', 'bad-reply', 'reply does not decode: <1#2>', settings=False, success=False)]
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
    def test_a_clock_sent_is_changed(self):
        self.plan(answer('clock-sent'))
        for args, extra in [(dict(), []), (dict(time='2026-12-24 18:00:00'), ['--time=2026-12-24 18:00:00'])]:
            with self.subTest(args=args):
                result = self.run_module('clock', self.common(address='10.0.0.5', **args))
                self.assertEqual((result['changed'], result['status']), (True, 'sent'))
                self.assertEqual(self.calls()[-1][7:], ['clock'] + extra + ['--', '10.0.0.5'])

    def test_check_mode_sends_nothing(self):
        self.plan(answer('clock-sent'))
        result = self.run_module('clock', self.common(address='10.0.0.5'), check=True)
        self.assertTrue(result['changed'])
        self.assertEqual(self.calls(), [])

    def test_a_bad_time_is_refused_before_anything_is_sent(self):
        self.plan(answer('clock-sent'))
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
                                settings=False, success=False)], rc=1))
        result = self.run_module('clock', self.common(address='10.0.0.5'))
        self.assertTrue(result['failed'])
        self.assertEqual(result['msg'], 'error: clock command not sent: Network is unreachable')


if __name__ == '__main__':
    unittest.main()
