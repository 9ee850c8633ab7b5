#!/usr/bin/python3
# Records the real tirvctl's JSON rows, one file per situation, from the
# device simulator in a network namespace of this script's own (unshare -n:
# loopback only, gone when the script ends), for the collection's unit tests:
# their stand-in tirvctl prints these rows, so a change of tirvctl's rows
# shows there. Run it again after such a change:
#   record_rows.py TIRVCTL TIRV_DEVICE_SIM [FOLDER]   (FOLDER: tests/ansible/recorded)
# With --check it records into a folder of its own and fails (exit 1) when
# that differs from the recorded one. Needs root; exit 77 (ctest's skip) otherwise.
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The devices' addresses inside the namespace; tirvctl answers on 127.0.0.1.
DEVICE = '127.0.0.2'
SETTINGS = '<1788#1789#7F.00.00.01#7F.00.00.02#C0.A8.77.F0#FF.00.00.00#00-AC-6E-24-18-02>'


def apply_file(cells):
    """An apply file of one device: cells by column, the header from their names."""
    names = list(cells)
    return 'host,' + ','.join(names) + '\r\n' + DEVICE + ',' + ','.join(cells[n] for n in names) + '\r\n'


# A device MAC of bytes outside ASCII: C0 and C1, Windows-1251's "АБ".
ODD_MAC = 'MAC-\u0410\u0411'
ODD = SETTINGS.replace('00-AC-6E-24-18-02', ODD_MAC)

# name: (the simulator's options after its address, tirvctl's arguments after the common ones, apply's cells)
SITUATIONS = {
    'apply-ok': ([], ['apply', '{file}', '--no-clock'], dict(telemetry_port='6100')),
    'apply-unchanged': ([], ['apply', '{file}', '--no-clock'], dict(telemetry_port='6024')),
    'apply-dry-run': ([], ['apply', '{file}', '--no-clock', '--dry-run'], dict(telemetry_port='6100')),
    'apply-dry-run-unchanged': ([], ['apply', '{file}', '--no-clock', '--dry-run'], dict(telemetry_port='6024')),
    'apply-refused': ([], ['apply', '{file}', '--no-clock'], dict(gateway='10.99.0.1')),
    # A device that takes no write: the write goes again, three in all.
    'apply-mismatch': (['--ignore-writes'], ['apply', '{file}', '--no-clock'], dict(telemetry_port='6100')),
    # A device that moves and then answers nowhere: its settings before go back.
    'apply-reverted': (['--count', '1', '--silent-after-move'], ['apply', '{file}', '--no-clock'],
                       dict(ip_address='127.0.0.9')),
    'apply-no-reply': (None, ['apply', '{file}', '--no-clock'], dict(telemetry_port='6100')),
    'apply-code-page': (['--settings', ODD], ['apply', '{file}', '--no-clock'],
                        dict(telemetry_port='6100', mac=ODD_MAC)),
    'apply-code-page-unchanged': (['--settings', ODD], ['apply', '{file}', '--no-clock'], dict(mac=ODD_MAC)),
    'read-ok': ([], ['read', '--', DEVICE], None),
    'read-no-reply': (None, ['read', '--', DEVICE], None),
    'clock-sent': ([], ['clock', '--time=2026-12-24 18:00:00', '--', DEVICE], None),
}


def wait_for_state(log_path):
    for _ in range(250):
        with open(log_path, 'rb') as log:
            if b'state ' in log.read():
                return
        time.sleep(0.02)
    sys.exit('the simulator did not start: see %s' % log_path)


def record(tirvctl, sim, folder):
    work = tempfile.mkdtemp(prefix='tirv-record-')
    try:
        for name, (sim_options, args, cells) in sorted(SITUATIONS.items()):
            device = None
            if sim_options is not None:
                if '--settings' not in sim_options:
                    sim_options = sim_options + ['--settings', SETTINGS]
                log_path = os.path.join(work, name + '.log')
                with open(log_path, 'wb') as log:
                    device = subprocess.Popen([sim, '--address', DEVICE] + [o.encode('cp1251') for o in sim_options],
                                              stdout=log, stderr=subprocess.STDOUT)
                wait_for_state(log_path)
            try:
                path = os.path.join(work, 'apply.csv')
                if cells is not None:
                    with open(path, 'wb') as f:
                        f.write(apply_file(cells).encode('cp1251'))
                argv = [tirvctl, '--format', 'json', '--no-progress', '--bind', '127.0.0.1', '--timeout', '1000'] + \
                    [a.replace('{file}', path) for a in args]
                done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
            finally:
                if device is not None:
                    device.terminate()
                    device.wait()
            try:
                rows = json.loads(done.stdout.decode('utf-8'))
            except ValueError:
                sys.exit('%s: tirvctl printed no JSON (exit status %d): %s' % (name, done.returncode,
                                                                               done.stderr.decode('utf-8', 'replace')))
            with open(os.path.join(folder, name + '.json'), 'w', encoding='utf-8') as f:
                json.dump(dict(rc=done.returncode, rows=rows), f, indent=2, ensure_ascii=False, sort_keys=True)
                f.write('\n')
    finally:
        shutil.rmtree(work, True)


def main():
    args = [a for a in sys.argv[1:] if a != '--check']
    check = len(args) < len(sys.argv) - 1
    if len(args) not in (2, 3):
        sys.exit('usage: record_rows.py [--check] TIRVCTL TIRV_DEVICE_SIM [FOLDER]')
    if os.environ.get('TIRV_RECORD_INSIDE') != '1':
        if os.geteuid() != 0:
            print('skipped: recording needs root, for a network namespace of its own')
            sys.exit(77)
        # Again inside a network namespace of its own, its loopback up.
        os.environ['TIRV_RECORD_INSIDE'] = '1'
        os.execvp('unshare', ['unshare', '--net', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"',
                              sys.executable] + sys.argv)
    tirvctl, sim = os.path.abspath(args[0]), os.path.abspath(args[1])
    recorded = args[2] if len(args) == 3 else os.path.join(HERE, 'recorded')
    if not check:
        os.makedirs(recorded, exist_ok=True)
        record(tirvctl, sim, recorded)
        return
    fresh = tempfile.mkdtemp(prefix='tirv-record-check-')
    try:
        record(tirvctl, sim, fresh)
        differing = []
        for name in sorted(set(os.listdir(fresh)) | set(os.listdir(recorded))):
            texts = []
            for folder in (fresh, recorded):
                try:
                    with open(os.path.join(folder, name)) as f:
                        texts.append(json.load(f))
                except (OSError, ValueError):
                    texts.append(None)
            if texts[0] != texts[1]:
                differing.append('%s: tirvctl now prints\n%s' % (name, json.dumps(texts[0], indent=2)))
        if differing:
            print('\n'.join(differing))
            print("tirvctl's rows differ from tests/ansible/recorded: look at the change, then record them again "
                  "with tests/ansible/record_rows.py TIRVCTL TIRV_DEVICE_SIM")
            sys.exit(1)
        print('tirvctl prints the rows recorded in %s' % recorded)
    finally:
        shutil.rmtree(fresh, True)


if __name__ == '__main__':
    main()
