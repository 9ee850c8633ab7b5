# What the collection's modules and its inventory plugin share: running
# tirvctl with --format json, one run at a time for each reply port of a
# computer, with the requests of every module run waiting there combined into
# one tirvctl run, and checking the table it prints. Each row carries
# tirvctl's own verdict (written, success, commands, before): the modules
# only map it to a task's changed, failed and diff.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import contextlib
import errno
import fcntl
import ipaddress
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

# The seven settings by tirvctl's names, in its column order.
FIELDS = ('telemetry_port', 'h323_port', 'gateway', 'ip_address', 'controller_ip', 'netmask', 'mac')
PORT_FIELDS = ('telemetry_port', 'h323_port')

# The address fields: blanks around one are cut off, as tirvctl's apply does with its cells.
ADDRESS_FIELDS = ('gateway', 'ip_address', 'controller_ip', 'netmask')
# The code page of the devices' texts: tirvctl reads and writes their bytes as Windows-1251.
CODE_PAGE = 'cp1251'

# The common options (documented in the doc fragment tirv.cont.tirvctl).
COMMON_SPEC = dict(
    port=dict(type='int', default=4000),
    reply_port=dict(type='int', default=4000),
    bind=dict(type='str'),
    timeout=dict(type='int', default=300),
    retries=dict(type='int', default=2),
    tirvctl=dict(type='str', default='tirvctl'),
    lock_timeout=dict(type='int', default=300),
)
# The modules' own (the doc fragment's modules part): how many requests one run takes.
MODULE_SPEC = dict(COMMON_SPEC, jobs=dict(type='int', default=32), gather=dict(type='int', default=0))

LOCK_FOLDER = '/run/lock'

# tirvctl's exit statuses after SIGINT and SIGTERM.
INTERRUPTED = {130: 'SIGINT', 143: 'SIGTERM'}


class TirvctlError(Exception):
    """tirvctl could not run, or printed no result table."""

    def __init__(self, message, rc=None, stderr=''):
        super(TirvctlError, self).__init__(message)
        self.message = message
        self.rc = rc
        self.stderr = stderr


def failed(row):
    """Whether tirvctl says the row failed."""
    return not row.get('success')


def status_message(row):
    """tirvctl's status and detail, as a task's msg."""
    status = row.get('status')
    return '%s: %s' % (status, row['detail']) if row.get('detail') else status


def settings_of(row):
    """The seven settings of a row, or None when the row has none."""
    if row is None or row.get(FIELDS[0]) is None:
        return None
    return dict((field, row[field]) for field in FIELDS)


def settings_text(settings):
    """The settings one a line, for Ansible's diff."""
    if settings is None:
        return ''
    return ''.join('%s: %s\n' % (field, settings[field]) for field in FIELDS)


def shared_warnings(rows):
    """tirvctl's marks of a value another device shares (a duplicate), as warnings."""
    return ['%s: %s' % (row['host'], part) for row in rows for part in (row.get('detail') or '').split('; ')
            if part.startswith(('same ip_address as ', 'same mac as '))]


def parameter_errors(params):
    """Why the common options (and the device's address) cannot be used; the first reason, or None."""
    if 'address' in params and not params['address']:
        # Not required in the argument_spec: the action plugin fills it in, which a linter does not know.
        return 'address is empty: give the device, or let the action plugin take the host\'s ansible_host'
    if params.get('bind') is not None:
        try:
            ipaddress.IPv4Address(params['bind'])
        except ValueError:
            return 'bind: %r is no IPv4 address (four decimal octets)' % params['bind']
    if not params.get('tirvctl'):
        return 'tirvctl: an empty value names no program'
    return None


def setting_problems(params):
    """Why a setting given cannot be written, or None; trims the blanks around an address in params (a MAC is
    the device's text exactly: apply keeps the blanks of a quoted cell)."""
    for field in FIELDS:
        value = params.get(field)
        if not isinstance(value, str):
            continue
        if value.strip(' \t') == '':
            return '%s: an empty value cannot be written' % field if value == '' else \
                '%s: %r is blanks only; an empty value cannot be written' % (field, value)
        for c in value:
            try:
                c.encode(CODE_PAGE)
            except UnicodeEncodeError:
                return "%s: %r has no byte in Windows-1251" % (field, c)
        if field in ADDRESS_FIELDS:
            params[field] = value.strip(' \t')
    return None


# ---- The reply port's lock -------------------------------------------------
# Only one program at a time can read the replies at one local address and
# port of one network namespace; an address of 0.0.0.0 takes the port on every
# address. A run with a given address holds the port's lock shared and its
# address's lock alone; a run on every address holds the port's lock alone.

def _stack():
    try:
        # "net:[4026531840]": a port is shared only within one network namespace.
        return ''.join(c for c in os.readlink('/proc/self/ns/net') if c.isdigit())
    except OSError:
        return 'host'


def _folder(folder):
    if folder is None:
        folder = LOCK_FOLDER if os.path.isdir(LOCK_FOLDER) else tempfile.gettempdir()
    return folder


def _specific(bind):
    return bind not in (None, '', '0.0.0.0')


def lock_base(reply_port, bind=None, folder=None):
    """The lock's name without its ending: namespace, address, port."""
    address = '-%s' % bind if _specific(bind) else ''
    return os.path.join(_folder(folder), 'tirv-cont-net%s%s-udp%d' % (_stack(), address, reply_port))


def lock_path(reply_port, folder=None, bind=None):
    """The lock file of a reply port (and local address) of this network stack."""
    return lock_base(reply_port, bind, folder) + '.lock'


def _open_lock(path):
    # The folder is shared by every user: never follow a link, and create the
    # file readable by all, since an flock needs only a descriptor.
    while True:
        try:
            return os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError as e:
            if e.errno != errno.ENOENT:
                raise
        try:
            fd = os.open(path, os.O_RDONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
        except OSError as e:
            if e.errno == errno.EEXIST:
                continue
            raise
        os.fchmod(fd, 0o644)
        return fd


class _TimedOut(Exception):
    pass


def _on_alarm(signum, frame):
    raise _TimedOut()


def _flock(fd, kind, deadline):
    """flock that waits in the kernel's queue; False once deadline (monotonic, None: none) passes."""
    if deadline is None:
        fcntl.flock(fd, kind)
        return True
    try:
        fcntl.flock(fd, kind | fcntl.LOCK_NB)
        return True
    except OSError as e:
        if e.errno not in (errno.EAGAIN, errno.EACCES):
            raise
    left = deadline - time.monotonic()
    if left <= 0:
        return False
    previous = signal.signal(signal.SIGALRM, _on_alarm)
    try:
        signal.setitimer(signal.ITIMER_REAL, left)
        fcntl.flock(fd, kind)
        return True
    except _TimedOut:
        return False
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def holders(path):
    """'pid N (command line)' of each process that holds the lock file, as /proc/locks shows them."""
    try:
        info = os.stat(path)
        with open('/proc/locks') as f:
            lines = f.read().splitlines()
    except OSError:
        return []
    inode = '%02x:%02x:%d' % (os.major(info.st_dev), os.minor(info.st_dev), info.st_ino)
    found = []
    for line in lines:
        words = line.split()
        if '->' in words or len(words) < 6 or words[5] != inode or words[4] in found:
            continue
        found.append(words[4])
    shown = []
    for pid in found:
        try:
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                command = ' '.join(w.decode('utf-8', 'replace') for w in f.read().split(b'\0') if w)
        except OSError:
            command = ''
        command = ''.join(c if c.isprintable() else '?' for c in command[:200])
        shown.append('pid %s (%s)' % (pid, command) if command else 'pid %s' % pid)
    return shown


class ReplyPortLock(object):
    """The lock of one reply port and local address; acquire() waits in arrival order up to a deadline."""

    def __init__(self, reply_port, bind=None, folder=None):
        self.reply_port = reply_port
        self.bind = bind
        self.paths = [lock_path(reply_port, folder)]
        if _specific(bind):
            self.paths.append(lock_path(reply_port, folder, bind))
        self.fds = []
        try:
            for path in self.paths:
                self.fds.append(_open_lock(path))
        except OSError as e:
            self.close()
            raise TirvctlError('cannot open the lock file %s of reply port %d: %s' % (path, reply_port, e.strerror))

    def acquire(self, deadline):
        kinds = [fcntl.LOCK_EX] if len(self.fds) == 1 else [fcntl.LOCK_SH, fcntl.LOCK_EX]
        for fd, kind in zip(self.fds, kinds):
            if not _flock(fd, kind, deadline):
                self.release()
                return False
        return True

    def release(self):
        for fd in self.fds:
            fcntl.flock(fd, fcntl.LOCK_UN)

    def close(self):
        for fd in self.fds:
            os.close(fd)
        self.fds = []

    def timeout_message(self, waited):
        who = []
        for path in self.paths:
            who += [h for h in holders(path) if h not in who]
        where = 'reply port %d' % self.reply_port + (' at %s' % self.bind if _specific(self.bind) else '')
        held = 'held by %s' % ', '.join(who) if who else 'held by a run whose process cannot be read'
        return '%s is still in use after %d s of waiting: %s (lock file %s); raise lock_timeout' % (
            where, waited, held, self.paths[-1])


@contextlib.contextmanager
def reply_port_lock(reply_port, timeout, folder=None, bind=None):
    """Holds the reply port's lock; TirvctlError after timeout seconds."""
    lock = ReplyPortLock(reply_port, bind, folder)
    try:
        if not lock.acquire(time.monotonic() + timeout):
            raise TirvctlError(lock.timeout_message(timeout))
        yield lock
    finally:
        lock.close()


# ---- tirvctl ---------------------------------------------------------------

def program(name, base=None):
    """The path of tirvctl: a name without "/" found on PATH, a relative path
    relative to base (else the current folder); TirvctlError when there is none."""
    name = os.path.expanduser(name)
    if os.sep in name:
        if base and not os.path.isabs(name):
            name = os.path.join(base, name)
        if os.path.isfile(name) and os.access(name, os.X_OK):
            return os.path.abspath(name)
        raise TirvctlError('tirvctl: %s is not an executable program' % name)
    found = shutil.which(name)
    if found is None:
        raise TirvctlError('tirvctl: no program %r on PATH; install the package tirv-cont-ip or give tirvctl a path'
                           % name)
    return found


def _messages(stderr):
    """tirvctl's messages without the pointer to its help."""
    return [line for line in stderr.splitlines() if line.strip() and not line.startswith("Run 'tirvctl --help'")]


def warnings_of(stderr):
    prefix = 'tirvctl: warning: '
    return [line[len(prefix):] for line in stderr.splitlines() if line.startswith(prefix)]


def check_rows(rows, verdict=True):
    """Whether rows is tirvctl's JSON table; with verdict, each row with tirvctl's verdict on it."""
    if not isinstance(rows, list):
        return False
    for row in rows:
        if not isinstance(row, dict) or not isinstance(row.get('host'), str):
            return False
        if not isinstance(row.get('status'), str) or not isinstance(row.get('detail'), str):
            return False
        for field in FIELDS:
            value = row.get(field)
            kind = int if field in PORT_FIELDS else str
            # A port that is no number stays text, as tirvctl prints it.
            if value is not None and (isinstance(value, bool) or not isinstance(value, (kind, str))):
                return False
        if verdict and not (isinstance(row.get('written'), bool) and isinstance(row.get('success'), bool)
                            and isinstance(row.get('commands'), list)
                            and all(isinstance(c, str) for c in row['commands'])
                            and (row.get('before') is None or isinstance(row['before'], dict))):
            return False
    return True


def _base_argv(params):
    argv = [program(params['tirvctl']), '--format', 'json', '--no-progress',
            '--port=%d' % params['port'], '--reply-port=%d' % params['reply_port'],
            '--timeout=%d' % params['timeout'], '--retries=%d' % params['retries']]
    if _specific(params.get('bind')):
        argv.append('--bind=%s' % params['bind'])
    return argv


def _execute(argv, lock, out, err):
    """Runs tirvctl, its output into the files out and err; its exit status. The
    lock goes to tirvctl too, so that it stays held while tirvctl runs even if we
    die; the output stays in its files for the next holder then."""
    try:
        with open(out, 'wb') as stdout, open(err, 'wb') as stderr:
            child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                     pass_fds=tuple(lock.fds) if lock else ())
        return child.wait()
    except OSError as e:
        raise TirvctlError('cannot run %s: %s' % (argv[0], e.strerror))


def _output(out, err):
    """What tirvctl left in its files: (its standard output, its standard error)."""
    texts = []
    for path in (out, err):
        try:
            with open(path, 'rb') as f:
                texts.append(f.read().decode('utf-8', 'replace'))
        except OSError:
            texts.append('')
    return texts


def rows_of(out, err, rc):
    """tirvctl's rows from its output; TirvctlError when it failed as a whole. rc is None for a run
    another holder started: its table is the truth then."""
    messages = '\n'.join(_messages(err))
    if rc in INTERRUPTED:
        raise TirvctlError('tirvctl was stopped by %s; the devices in flight finished: %s'
                           % (INTERRUPTED[rc], messages), rc, err)
    if rc not in (0, 1, None):
        raise TirvctlError(messages or 'tirvctl exited with status %d' % rc, rc, err)
    try:
        rows = json.loads(out)
    except ValueError:
        rows = None
    if not check_rows(rows):
        if rc is None:
            raise TirvctlError(KILLED, rc, err)
        if check_rows(rows, verdict=False):
            raise TirvctlError('tirvctl printed rows without its verdict (written, success, commands, before): '
                               'it is older than this collection', rc, err)
        raise TirvctlError('tirvctl exited with status %d without a result table: %s'
                           % (rc, messages or out[:200]), rc, err)
    if rc == 1 and not any(failed(row) for row in rows):
        # Every device succeeded, and yet something failed: the journal.
        raise TirvctlError(messages or 'tirvctl exited with status 1', rc, err)
    return rows


# ---- The spool: requests of every module run, combined ---------------------
# Each module run writes its request into the spool folder of its reply port,
# then waits for the lock. The holder gathers the requests that keep coming,
# takes them in the order they came (by renaming them), marks them with its
# run, runs tirvctl once over those that share its options, its output into
# the run's files, and writes each request's result back; a run whose request
# another holder served reads its result and ends. A holder killed meanwhile
# leaves tirvctl running with the lock: the next holder answers what it had
# taken from that run's output, and never sends it again.

KILLED = 'the run that took it was killed; see the journal'
# A holder waits for more requests while they keep coming: until the runs its
# task expects (gather: the forks) wait, or none came for GATHER_QUIET s
# (GATHER_QUIET_EXPECTING while runs are still expected), at most GATHER_MOST s
# in all. One tirvctl run takes at most RUN_MOST requests (its --jobs bounds
# the devices in flight within the run, not the run).
GATHER_QUIET = 0.05
GATHER_QUIET_EXPECTING = 0.3
GATHER_MOST = 2.0
RUN_MOST = 4096


def _spool(lock_name):
    folder = lock_name + ('.d' if os.getuid() == 0 else '.u%d.d' % os.getuid())
    try:
        os.mkdir(folder, 0o700)
    except OSError as e:
        if e.errno != errno.EEXIST:
            raise TirvctlError('cannot make the spool folder %s: %s' % (folder, e.strerror))
    info = os.lstat(folder)
    if not os.path.isdir(folder) or os.path.islink(folder) or info.st_uid != os.getuid() or info.st_mode & 0o077:
        raise TirvctlError('the spool folder %s is not a folder of this user alone (mode 0700); remove it' % folder)
    return folder


def _put(path, data):
    """Writes a file whole under its name: a reader sees all of it or nothing."""
    folder, name = os.path.split(path)
    fd, temporary = tempfile.mkstemp(prefix='.' + name, dir=folder)
    with os.fdopen(fd, 'w') as f:
        json.dump(data, f)
    os.rename(temporary, path)


def _load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def _alive(pid):
    """Whether the process runs (a zombie, killed and not yet reaped, does not)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except OSError:
        pass
    try:
        with open('/proc/%d/stat' % pid) as f:
            return f.read().rsplit(')', 1)[1].split()[0] != 'Z'
    except (OSError, IndexError):
        return True


def _owner(name):
    """The process a result ("d-TIME-PID-...") or a run's file ("run-PID-...") is for; None for others."""
    parts = name.split('-')
    at = 2 if parts[0] == 'd' else 1 if parts[0] == 'run' else None
    return int(parts[at]) if at is not None and len(parts) > at and parts[at].isdigit() else None


def combine_key(request):
    """Requests with the same key go into one tirvctl run."""
    kind = request['kind']
    if kind == 'read' and not (len(request['targets']) == 1 and _is_address(request['targets'][0])):
        return None  # ranges, networks, names and several targets: a run of their own
    if kind == 'scan':
        return None
    return json.dumps([kind, request['options']] + [request.get(k) for k in ('check', 'revert', 'journal', 'time')],
                      sort_keys=True)


def _is_address(text):
    try:
        return str(ipaddress.IPv4Address(text)) == text
    except ValueError:
        return False


def _hosts(request):
    return request['targets'] if 'targets' in request else [request['address']]


class Spool(object):
    def __init__(self, lock):
        self.lock = lock
        self.folder = _spool(lock.paths[-1][:-len('.lock')])

    def path(self, state, ticket):
        return os.path.join(self.folder, '%s-%s.json' % (state, ticket))

    def run_path(self, run, ending):
        return os.path.join(self.folder, 'run-%s.%s' % (run, ending))

    def submit(self, request):
        ticket = '%020d-%d-%s' % (time.time_ns(), os.getpid(), os.urandom(4).hex())
        request = dict(request, ticket=ticket, pid=os.getpid())
        _put(self.path('r', ticket), request)
        return ticket

    def withdraw(self, ticket):
        """True when the request was still waiting, so that nothing of it will be sent."""
        try:
            os.unlink(self.path('r', ticket))
            return True
        except FileNotFoundError:
            return False

    def result(self, ticket):
        path = self.path('d', ticket)
        done = _load(path)
        if done is not None:
            os.unlink(path)
        return done

    def _answer(self, results):
        for ticket, result in results.items():
            _put(self.path('d', ticket), result)
            with contextlib.suppress(OSError):
                os.unlink(self.path('t', ticket))

    def _recover(self, taken):
        """The requests a holder that died had taken, by its run: those its tirvctl never saw wait
        again; the others are answered from that run's output."""
        by_run = {}
        for request in taken:
            by_run.setdefault(request.get('run'), []).append(request)
        for run, batch in by_run.items():
            if run is None or not os.path.exists(self.run_path(run, 'out')):
                for request in batch:  # never sent: it waits again
                    with contextlib.suppress(OSError):
                        os.rename(self.path('t', request['ticket']), self.path('r', request['ticket']))
                continue
            out, err = _output(self.run_path(run, 'out'), self.run_path(run, 'err'))
            self._answer(results_of(batch, out, err, None))

    def pending(self):
        """The waiting requests, in ticket order, after the requests of a holder that died are seen to."""
        names = sorted(os.listdir(self.folder), key=lambda n: n[2:])
        taken = []
        for name in names:
            if name.startswith('t-') and name.endswith('.json'):
                request = _load(os.path.join(self.folder, name))
                if request is not None and _alive(request.get('pid', 0)):
                    taken.append(request)
                else:
                    with contextlib.suppress(OSError):
                        os.unlink(os.path.join(self.folder, name))
        if taken:
            # The lock is ours, so the holder that took these is gone, and so is its tirvctl.
            self._recover(taken)
            names = sorted(os.listdir(self.folder), key=lambda n: n[2:])
        found = []
        for name in names:
            owner = _owner(name)
            path = os.path.join(self.folder, name)
            if owner is not None and not _alive(owner):
                # A result nobody reads any more; the files of a holder that died, seen to above.
                with contextlib.suppress(OSError):
                    os.unlink(path)
                continue
            if not name.startswith('r-') or not name.endswith('.json'):
                continue
            request = _load(path)
            if request is None or not _alive(request.get('pid', 0)):
                # Nobody waits for it any more: it is never sent.
                with contextlib.suppress(OSError):
                    os.unlink(path)
                continue
            found.append(request)
        return found

    def _waiting(self):
        try:
            return sum(1 for name in os.listdir(self.folder) if name.startswith('r-'))
        except OSError:
            return 0

    def gather(self, expected):
        """Waits while requests keep coming, until expected wait (0: none expected)."""
        started = changed = time.monotonic()
        count = self._waiting()
        while count < (expected or RUN_MOST):
            now = time.monotonic()
            quiet = GATHER_QUIET_EXPECTING if expected else GATHER_QUIET
            if now - changed >= quiet or now - started >= GATHER_MOST:
                return
            time.sleep(0.01)
            now_count = self._waiting()
            if now_count != count:
                count, changed = now_count, time.monotonic()

    def serve_next(self):
        """Takes the oldest waiting request and those that combine with it, runs them, writes their results."""
        pending = self.pending()
        if not pending:
            return False
        if combine_key(pending[0]) is not None and len(pending) < RUN_MOST:
            self.gather(min(RUN_MOST, max(r.get('gather') or 0 for r in pending)))
            pending = self.pending()
            if not pending:
                return False
        key = combine_key(pending[0])
        batch, hosts = [], set()
        for request in pending:
            if len(batch) == RUN_MOST or (batch and (key is None or combine_key(request) != key)):
                continue
            if request['kind'] == 'apply' and request['address'] in hosts:
                continue  # one device once in a run: this one waits for the next
            try:
                os.rename(self.path('r', request['ticket']), self.path('t', request['ticket']))
            except FileNotFoundError:
                continue  # withdrawn by a run that stopped waiting
            batch.append(request)
            hosts.update(_hosts(request))
        if batch:
            run = '%d-%s' % (os.getpid(), os.urandom(4).hex())
            for request in batch:
                request['run'] = run
                _put(self.path('t', request['ticket']), request)
            self._answer(run_batch(batch, self.lock, self, run))
        return True


def submit_and_wait(params, request):
    """Runs one request, alone or combined with others; its result (rows, stderr, ...).
    TirvctlError when tirvctl failed as a whole or the lock did not come in time."""
    # Runs of other waits still combine: gather is no option of the run.
    request = dict(request, gather=params.get('gather') or 0,
                   options=dict((name, params.get(name)) for name in MODULE_SPEC if name not in ('lock_timeout', 'gather')))
    request['options']['tirvctl'] = program(params['tirvctl'])
    lock = ReplyPortLock(params['reply_port'], params.get('bind'))
    try:
        spool = Spool(lock)
        ticket = spool.submit(request)
        started = time.monotonic()
        deadline = started + params['lock_timeout']
        while True:
            if not lock.acquire(deadline):
                if spool.withdraw(ticket):
                    raise TirvctlError(lock.timeout_message(params['lock_timeout']))
                deadline = None  # a holder runs it now: its result comes when that run ends
                continue
            try:
                done = spool.result(ticket)
                while done is None:
                    # Serving the others may answer this one too: a holder that died had taken it.
                    served = spool.serve_next()
                    done = spool.result(ticket)
                    if done is None and not served:
                        raise TirvctlError('the request of this run left the spool %s without a result'
                                           % spool.folder)
            finally:
                lock.release()
            break
    finally:
        lock.close()
    if 'error' in done:
        raise TirvctlError(done['error'], done.get('rc'), done.get('stderr', ''))
    return done


def _cell(text):
    """A CSV cell as tirvctl quotes one: with a comma, a double quote, CR or LF, or a blank at either end
    (apply keeps a quoted MAC's blanks)."""
    if any(c in text for c in ',"\r\n') or (text and (text[0] in ' \t' or text[-1] in ' \t')):
        return '"%s"' % text.replace('"', '""')
    return text


def _apply_input(batch):
    """The CSV apply reads: host and the fields any request gives, blank to keep."""
    fields = [f for f in FIELDS if any(r['fields'].get(f) is not None for r in batch)]
    lines = [['host'] + fields]
    for request in batch:
        cells = []
        for field in fields:
            value = request['fields'].get(field)
            value = '' if value is None else str(value)
            # apply reads a cell that begins "'=" (and so on) without its "'".
            cells.append("'" + value if value[:1] in ('=', '+', '-', '@', "'") else value)
        lines.append([request['address']] + cells)
    return ''.join(','.join(_cell(cell) for cell in line) + '\r\n' for line in lines)


def _command(batch, input_path):
    """tirvctl's arguments after the common ones for a batch; apply's input goes to input_path."""
    first = batch[0]
    options = first['options']
    kind = first['kind']
    if kind in ('read', 'scan'):
        targets = []
        for request in batch:
            targets += [t for t in request['targets'] if t not in targets]
        return [kind, '--'] + targets
    if kind == 'clock':
        extra = ['--time=%s' % first['time']] if first.get('time') is not None else []
        return ['clock'] + extra + ['--'] + [r['address'] for r in batch if r['address']]
    # Device texts go in the code page tirvctl reads them in (checked by setting_problems).
    with open(input_path, 'w', newline='', encoding=CODE_PAGE) as f:
        f.write(_apply_input(batch))
    command = ['apply', input_path, '--no-clock', '--jobs=%d' % max(1, options.get('jobs') or 32)]
    if first['check']:
        command.append('--dry-run')
    if not first['revert']:
        command.append('--no-revert')
    if first.get('journal'):
        command.append('--journal=%s' % first['journal'])
    return command


def _mentions(text, host):
    return re.search(r'(?<![\w.])%s(?![\w])' % re.escape(host), text) is not None


def run_batch(batch, lock, spool, run):
    """Runs tirvctl once for the batch, its files named by run; each request's result by ticket."""
    params = dict(batch[0]['options'])
    paths = dict((ending, spool.run_path(run, ending)) for ending in ('csv', 'out', 'err'))
    try:
        try:
            argv = _base_argv(params) + _command(batch, paths['csv'])
            rc = _execute(argv, lock, paths['out'], paths['err'])
        except TirvctlError as e:
            return dict((r['ticket'], dict(error=e.message, rc=e.rc, stderr=e.stderr)) for r in batch)
        out, err = _output(paths['out'], paths['err'])
        return results_of(batch, out, err, rc)
    finally:
        for path in paths.values():
            with contextlib.suppress(OSError):
                os.unlink(path)


def results_of(batch, out, err, rc):
    """Each request's result by ticket from the output of the tirvctl run over the batch."""
    try:
        rows = rows_of(out, err, rc)
    except TirvctlError as e:
        message = e.message
        if message == KILLED:
            journal = batch[0].get('journal')
            message += ' %s' % journal if journal else ' (none was given: read the device to know what it holds)'
        return dict((r['ticket'], dict(error=message, rc=e.rc, stderr=e.stderr)) for r in batch)
    hosts = [h for r in batch for h in _hosts(r)]
    journal_failure = [m for m in _messages(err) if '--journal:' in m]
    results = {}
    for request in batch:
        own = _hosts(request)
        if request['kind'] == 'scan' or combine_key(request) is None:
            mine = rows
        else:
            mine = [dict(row) for row in rows if row['host'] in own]
            if len(batch) > 1:
                for row in mine:
                    # Marks of devices that share a value name other runs' devices: a run of one has none.
                    row['detail'] = '; '.join(part for part in row['detail'].split('; ') if not part.startswith('same '))
        warnings = []
        for warning in warnings_of(err):
            named = [h for h in hosts if _mentions(warning, h)]
            if not named or any(h in own for h in named):
                warnings.append(warning)
        result = dict(rows=mine, warnings=warnings, rc=rc)
        if journal_failure and not any(failed(row) for row in mine):
            result = dict(error='\n'.join(journal_failure), rc=rc, stderr=err)
        results[request['ticket']] = result
    return results


def run(params, command):
    """Runs tirvctl alone with the common options and a command (the inventory plugin's scan); (rows, stderr)."""
    with reply_port_lock(params['reply_port'], params['lock_timeout'], bind=params.get('bind')) as lock:
        folder = tempfile.mkdtemp(prefix='tirv-cont-')
        try:
            out, err = os.path.join(folder, 'out'), os.path.join(folder, 'err')
            rc = _execute(_base_argv(params) + command, lock, out, err)
            out, err = _output(out, err)
        finally:
            shutil.rmtree(folder, True)
    return rows_of(out, err, rc), err
