# What the collection's tests share: a folder of the test's own with the
# collection of the source tree on ANSIBLE_COLLECTIONS_PATH and every
# ANSIBLE_* folder inside it (so parallel runs never share ~/.ansible), the
# stand-in tirvctl, and running a module, a playbook or ansible-inventory.

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, '..', '..', 'ansible', 'tirv'))
sys.path.insert(0, HERE)

FIELDS = ('telemetry_port', 'h323_port', 'gateway', 'ip_address', 'controller_ip', 'netmask', 'mac')
SETTINGS = dict(telemetry_port=6024, h323_port=6025, gateway='10.0.0.254', ip_address='10.0.0.5',
                controller_ip='192.168.119.240', netmask='255.255.255.0', mac='00-AC-6E-24-18-02')


def recorded(name, host=None):
    """The real tirvctl's rows in a situation record_rows.py recorded from the simulator, and its exit
    status; the rows' host is host when given."""
    with open(os.path.join(HERE, 'recorded', name + '.json'), encoding='utf-8') as f:
        data = json.load(f)
    rows = [dict(r, host=host) if host else r for r in data['rows']]
    return rows, data['rc']


def answer(name, host='10.0.0.5', **more):
    """The stand-in's answer of a recorded situation, for the device host."""
    rows, rc = recorded(name, host)
    return dict(dict(out=rows, rc=rc), **more)


# The keys of a row as the real tirvctl prints them, in its order.
KEYS = list(recorded('apply-ok')[0][0])


def row(host='10.0.0.5', status='ok', detail='', settings=None, success=True, written=False, commands=(),
        before=None, **change):
    """One row of tirvctl's JSON table, its keys those of a recorded row."""
    if settings is False:
        values = dict((f, None) for f in FIELDS)
    else:
        values = dict(SETTINGS if settings is None else settings, **change)
    values.update(host=host, status=status, detail=detail, success=success, written=written,
                  commands=list(commands), before=before)
    return dict((key, values[key]) for key in KEYS)


class AnsibleCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='tirv-ansible-%d-' % os.getpid())
        self.addCleanup(shutil.rmtree, self.dir, True)
        collections = os.path.join(self.dir, 'collections')
        os.makedirs(os.path.join(collections, 'ansible_collections'))
        os.symlink(SOURCE, os.path.join(collections, 'ansible_collections', 'tirv'))
        for name in ('home', 'tmp', 'remote', 'tool'):
            os.makedirs(os.path.join(self.dir, name))
        self.env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_HOME=self.path('home'),
                        ANSIBLE_LOCAL_TEMP=self.path('tmp'), ANSIBLE_REMOTE_TEMP=self.path('remote'),
                        ANSIBLE_CONFIG=self.path('ansible.cfg'), ANSIBLE_NOCOLOR='1', ANSIBLE_RETRY_FILES_ENABLED='0',
                        ANSIBLE_PYTHON_INTERPRETER=sys.executable, ANSIBLE_LOCALHOST_WARNING='0',
                        ANSIBLE_DEPRECATION_WARNINGS='0', TMPDIR=self.path('tmp'), PYTHONPATH=collections)
        # An empty configuration: no ansible.cfg of the user or the folder counts.
        self.write('ansible.cfg', '')
        self.tool = self.path('tool', 'tirvctl')
        shutil.copy(os.path.join(HERE, 'stand_in_tirvctl.py'), self.tool)
        # A reply port of this test process's own, so its lock is nobody else's; a spool
        # folder an earlier run of the same process number left goes.
        self.reply_port = 30000 + os.getpid() % 30000
        for folder in glob.glob('/run/lock/tirv-cont-net*-udp%d.*d' % self.reply_port):
            shutil.rmtree(folder, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def plan(self, *answers):
        """What the stand-in prints, call by call: dicts of out, err, rc, sleep (answer() gives recorded ones)."""
        with open(self.path('tool', 'plan.json'), 'w') as f:
            json.dump(dict(answers=list(answers)), f)

    def calls(self):
        """The argument lists tirvctl was called with."""
        try:
            with open(self.path('tool', 'calls.jsonl')) as f:
                return [json.loads(line)['argv'] for line in f]
        except FileNotFoundError:
            return []

    def call_records(self):
        """Each call of tirvctl: argv, start, input (the file apply read), pid."""
        try:
            with open(self.path('tool', 'calls.jsonl')) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def forget_calls(self):
        if os.path.exists(self.path('tool', 'calls.jsonl')):
            os.remove(self.path('tool', 'calls.jsonl'))

    def common(self, **args):
        return dict(dict(tirvctl=self.tool, reply_port=self.reply_port), **args)

    def run_module(self, name, args, check=False, diff=False):
        """Runs the module as Ansible runs it on a host; its result."""
        given = dict(ANSIBLE_MODULE_ARGS=dict(args, _ansible_check_mode=check, _ansible_diff=diff))
        done = subprocess.run([sys.executable, '-m', 'ansible_collections.tirv.cont.plugins.modules.' + name,
                               json.dumps(given)], env=self.env, cwd=self.dir, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, check=False)
        try:
            return json.loads(done.stdout)
        except ValueError:
            self.fail('the module printed no result: %s %s' % (done.stdout, done.stderr))

    def write(self, name, text):
        with open(self.path(name), 'w', newline='') as f:
            f.write(text)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), newline='') as f:
            return f.read()

    def ansible(self, program, *args):
        """Runs an Ansible program in the test's folder; (exit status, stdout, stderr)."""
        done = subprocess.run([program] + list(args), env=self.env, cwd=self.dir, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, check=False, stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout, done.stderr
