# What the collection's modules and its inventory plugin share: running
# tirvctl with --format json, one run at a time for each reply port of a
# computer, with the requests of every module run waiting there combined into
# one tirvctl run; checking the table it prints, and what each of its statuses
# means for a task.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import contextlib
import csv
import errno
import fcntl
import io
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

# What each status of tirvctl means for a task: (failed, changed).
# "dry-run" is changed when the new settings differ from the current ones.
STATUSES = {
    'ok': (False, True),  # written and read back
    'unchanged': (False, False),  # the device held the settings already; nothing sent
    'sent': (False, True),  # sent; the protocol has no answer to it (the clock)
    'current': (False, False),  # dry run: the settings read
    'dry-run': (False, None),  # dry run: the settings a write would send
    'mismatch': (True, True),  # written, read back otherwise
    'no-reply-after-write': (True, True),  # written, no answer at the old or the new address
    'lost': (True, True),  # a move that was not confirmed and could not be put back
    'reverted': (True, False),  # a move that was not confirmed; the old settings are back
    'refused': (True, False),  # a check refused the write; nothing sent
    'skipped': (True, False),  # not started
    'pending': (True, True),  # the journal's record before a write: its outcome is not known
    'no-reply': (True, False),
    'bad-reply': (True, False),
    'error': (True, False),
}

# The statuses after which a write command went out.
WRITTEN = ('ok', 'mismatch', 'no-reply-after-write', 'lost', 'reverted', 'pending')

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
MODULE_SPEC = dict(COMMON_SPEC, jobs=dict(type='int', default=32))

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


def status_meaning(status):
    """(failed, changed) of a status; an unknown one fails."""
    return STATUSES.get(status, (True, False))


def status_message(row):
    """tirvctl's status and detail, as a task's msg."""
    status = row.get('status')
    if status not in STATUSES:
        return "tirvctl reported the status %r, which this collection does not know: %s" % (status, row.get('detail'))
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


def printable(text):
    """A device's text as tirvctl shows it on a terminal: bytes outside printable ASCII and "\\" as \\xHH."""
    return ''.join(c if ' ' <= c <= '~' and c != '\\' else ''.join('\\x%02X' % b for b in c.encode('cp1251', 'replace'))
                   for c in text)


def write_command(settings):
    """The settings write command as tirvctl builds it from the seven settings, or None for other values."""
    try:
        octets = ['.'.join('%02X' % int(o) for o in str(ipaddress.IPv4Address(settings[f])).split('.'))
                  for f in ('gateway', 'ip_address', 'controller_ip', 'netmask')]
        ports = ['%X' % int(settings[f]) for f in PORT_FIELDS]
    except (ValueError, TypeError, KeyError):
        return None
    return printable('<%s#%s>' % ('#'.join(ports + octets), settings.get('mac')))


def shared_warnings(rows):
    """tirvctl's marks of a value another device shares (a duplicate), as warnings."""
    return ['%s: %s' % (row['host'], part) for row in rows for part in (row.get('detail') or '').split('; ')
            if part.startswith(('same ip_address as ', 'same mac as '))]


def parameter_errors(params):
    """Why the common options cannot be used; the first reason, or None."""
    if params.get('bind') is not None:
        try:
            ipaddress.IPv4Address(params['bind'])
        except ValueError:
            return 'bind: %r is no IPv4 address (four decimal octets)' % params['bind']
    if not params.get('tirvctl'):
        return 'tirvctl: an empty value names no program'
    return None


def empty_settings(params):
    """The message refusing a setting given as the empty text, or None."""
    for field in FIELDS:
        if params.get(field) == '':
            return '%s: an empty value cannot be written' % field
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
        shown.append('pid %s (%s)' % (pid, printable(command[:200])) if command else 'pid %s' % pid)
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


def check_rows(rows):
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
    return True


def _base_argv(params):
    argv = [program(params['tirvctl']), '--format', 'json', '--no-progress',
            '--port=%d' % params['port'], '--reply-port=%d' % params['reply_port'],
            '--timeout=%d' % params['timeout'], '--retries=%d' % params['retries']]
    if _specific(params.get('bind')):
        argv.append('--bind=%s' % params['bind'])
    return argv


def _execute(argv, lock):
    """Runs tirvctl; (rows, stderr, exit status, its pid). The lock goes to
    tirvctl too, so that it stays held while tirvctl runs even if we die."""
    try:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 pass_fds=tuple(lock.fds) if lock else ())
        out, err = child.communicate()
    except OSError as e:
        raise TirvctlError('cannot run %s: %s' % (argv[0], e.strerror))
    out = out.decode('utf-8', 'replace')
    err = err.decode('utf-8', 'replace')
    messages = '\n'.join(_messages(err))
    if child.returncode in INTERRUPTED:
        raise TirvctlError('tirvctl was stopped by %s; the devices in flight finished: %s'
                           % (INTERRUPTED[child.returncode], messages), child.returncode, err)
    if child.returncode not in (0, 1):
        raise TirvctlError(messages or 'tirvctl exited with status %d' % child.returncode, child.returncode, err)
    try:
        rows = json.loads(out)
    except ValueError:
        rows = None
    if not check_rows(rows):
        raise TirvctlError('tirvctl exited with status %d without a result table: %s'
                           % (child.returncode, messages or out[:200]), child.returncode, err)
    if child.returncode == 1 and not any(status_meaning(row['status'])[0] for row in rows):
        # Every device succeeded, and yet something failed: the journal.
        raise TirvctlError(messages or 'tirvctl exited with status 1', child.returncode, err)
    return rows, err, child.returncode, child.pid


# ---- The spool: requests of every module run, combined ---------------------
# Each module run writes its request into the spool folder of its reply port,
# then waits for the lock. The holder takes the waiting requests in the order
# they came (by renaming them), runs tirvctl once over those that share its
# options, and writes each request's result back; a run whose request another
# holder served reads its result and ends.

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
    """The process a result ("d-TIME-PID-...") or a holder's file ("apply-PID-...") is for; None for others."""
    parts = name.split('-')
    at = 2 if parts[0] == 'd' else 1 if parts[0] in ('apply', 'journal') else None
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

    def pending(self):
        """The waiting and the taken requests (those of a holder that died), in ticket order."""
        found = []
        for name in sorted(os.listdir(self.folder), key=lambda n: n[2:]):
            owner = _owner(name)
            if owner is not None and not _alive(owner):
                # A result nobody reads any more, the files of a holder that died.
                with contextlib.suppress(OSError):
                    os.unlink(os.path.join(self.folder, name))
            if name[:2] not in ('r-', 't-') or not name.endswith('.json'):
                continue
            request = _load(os.path.join(self.folder, name))
            path = os.path.join(self.folder, name)
            if request is None or not _alive(request.get('pid', 0)):
                # Nobody waits for it any more: it is never sent.
                with contextlib.suppress(OSError):
                    os.unlink(path)
                continue
            found.append((name[0], request))
        return found

    def serve_next(self):
        """Takes the oldest waiting request and those that combine with it, runs them, writes their results."""
        pending = self.pending()
        if not pending:
            return False
        key = combine_key(pending[0][1])
        jobs = max(1, pending[0][1]['options'].get('jobs') or 32)
        batch, hosts = [], set()
        for state, request in pending:
            if len(batch) == jobs or (batch and (key is None or combine_key(request) != key)):
                continue
            if request['kind'] == 'apply' and request['address'] in hosts:
                continue  # one device once in a run: this one waits for the next
            if state == 'r':
                try:
                    os.rename(self.path('r', request['ticket']), self.path('t', request['ticket']))
                except FileNotFoundError:
                    continue  # withdrawn by a run that stopped waiting
            batch.append(request)
            hosts.update(_hosts(request))
        if batch:
            for ticket, result in run_batch(batch, self.lock, self.folder).items():
                _put(self.path('d', ticket), result)
                with contextlib.suppress(OSError):
                    os.unlink(self.path('t', ticket))
        return True


def submit_and_wait(params, request):
    """Runs one request, alone or combined with others; its result (rows, stderr, ...).
    TirvctlError when tirvctl failed as a whole or the lock did not come in time."""
    request = dict(request, options=dict((name, params.get(name)) for name in MODULE_SPEC if name != 'lock_timeout'))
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
                    if not spool.serve_next():
                        raise TirvctlError('the request of this run left the spool %s without a result'
                                           % spool.folder)
                    done = spool.result(ticket)
            finally:
                lock.release()
            break
    finally:
        lock.close()
    if 'error' in done:
        raise TirvctlError(done['error'], done.get('rc'), done.get('stderr', ''))
    return done


def _apply_input(batch):
    """The CSV apply reads: host and the fields any request gives, blank to keep."""
    fields = [f for f in FIELDS if any(r['fields'].get(f) is not None for r in batch)]
    text = io.StringIO()
    writer = csv.writer(text, lineterminator='\r\n')
    writer.writerow(['host'] + fields)
    for request in batch:
        cells = []
        for field in fields:
            value = request['fields'].get(field)
            value = '' if value is None else str(value)
            # apply reads a cell that begins "'=" (and so on) without its "'".
            cells.append("'" + value if value[:1] in ('=', '+', '-', '@', "'") else value)
        writer.writerow([request['address']] + cells)
    return text.getvalue()


def _command(batch, folder):
    """tirvctl's arguments after the common ones for a batch, and the journal it writes (or None)."""
    first = batch[0]
    options = first['options']
    kind = first['kind']
    if kind in ('read', 'scan'):
        targets = []
        for request in batch:
            targets += [t for t in request['targets'] if t not in targets]
        return [kind, '--'] + targets, None
    if kind == 'clock':
        extra = ['--time=%s' % first['time']] if first.get('time') is not None else []
        return ['clock'] + extra + ['--'] + [r['address'] for r in batch if r['address']], None
    # The run's own files are named by the holder's process, so that the next holder removes those of one that died.
    own = '%d-%s' % (os.getpid(), os.urandom(4).hex())
    path = os.path.join(folder, 'apply-%s.csv' % own)
    with open(path, 'w', newline='', encoding='utf-8') as f:
        f.write(_apply_input(batch))
    command = ['apply', path, '--no-clock', '--jobs=%d' % max(1, options.get('jobs') or 32)]
    journal = first.get('journal')
    if first['check']:
        command.append('--dry-run')
    elif not journal:
        journal = os.path.join(folder, 'journal-%s.csv' % own)
    if not first['revert']:
        command.append('--no-revert')
    if journal:
        command.append('--journal=%s' % journal)
    return command, journal


def _mentions(text, host):
    return re.search(r'(?<![\w.])%s(?![\w])' % re.escape(host), text) is not None


def run_batch(batch, lock, folder):
    """Runs tirvctl once for the batch; each request's result by ticket."""
    first = batch[0]
    params = dict(first['options'])
    own_files = []
    try:
        command, journal = _command(batch, folder)
        if first['kind'] == 'apply':
            own_files.append(command[1])
            if not first['check'] and not first.get('journal'):
                own_files.append(journal)
        offset = journal_size(journal) if journal and not first['check'] else 0
        rows, stderr, rc, pid = _execute(_base_argv(params) + command, lock)
    except TirvctlError as e:
        return dict((r['ticket'], dict(error=e.message, rc=e.rc, stderr=e.stderr)) for r in batch)
    finally:
        for path in own_files[:1]:
            with contextlib.suppress(OSError):
                os.unlink(path)
    try:
        records = journal_records(journal, offset, pid) if journal and not first['check'] else []
    finally:
        for path in own_files[1:]:
            with contextlib.suppress(OSError):
                os.unlink(path)
    hosts = [h for r in batch for h in _hosts(r)]
    journal_failure = [m for m in _messages(stderr) if '--journal:' in m]
    results = {}
    for request in batch:
        own = _hosts(request)
        if first['kind'] == 'scan' or combine_key(request) is None:
            mine = rows
        else:
            mine = [dict(row) for row in rows if row['host'] in own]
            if len(batch) > 1:
                for row in mine:
                    # Marks of devices that share a value name other runs' devices: a run of one has none.
                    row['detail'] = '; '.join(part for part in row['detail'].split('; ') if not part.startswith('same '))
        warnings = []
        for warning in warnings_of(stderr):
            named = [h for h in hosts if _mentions(warning, h)]
            if not named or any(h in own for h in named):
                warnings.append(warning)
        result = dict(rows=mine, warnings=warnings, rc=rc)
        if request['kind'] == 'apply':
            result['before'], result['written'] = record_of(records, request['address'])
        if journal_failure and not any(status_meaning(row['status'])[0] for row in mine):
            result = dict(error='\n'.join(journal_failure), rc=rc, stderr=stderr)
        results[request['ticket']] = result
    return results


def run(params, command):
    """Runs tirvctl alone with the common options and a command (the inventory plugin's scan); (rows, stderr)."""
    with reply_port_lock(params['reply_port'], params['lock_timeout'], bind=params.get('bind')) as lock:
        rows, stderr = _execute(_base_argv(params) + command, lock)[:2]
    return rows, stderr


# The journal, for the settings a device had before a write.

def _journal_text(data):
    # Device text is kept there as bytes of Windows-1251, the devices' code page.
    return ''.join(data[i:i + 1].decode('cp1251', 'ignore') or chr(data[i]) for i in range(len(data)))


def _unguard(cell):
    # A cell that a spreadsheet would take for a formula is kept with a leading "'".
    return cell[1:] if len(cell) > 1 and cell[0] == "'" and cell[1] in "=+-@'" else cell


def journal_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def journal_records(path, offset, pid=None):
    """The journal's records after offset, as dicts by its header; those of tirvctl's process pid when the
    journal names the job."""
    try:
        with open(path, 'rb') as f:
            first = f.readline()
            f.seek(offset)
            data = f.read()
    except OSError:
        return []
    lines = list(csv.reader(io.StringIO(_journal_text(first), newline='')))
    if not lines:
        return []
    header = [name.strip() for name in lines[0]]
    records = []
    for cells in csv.reader(io.StringIO(_journal_text(data), newline='')):
        if not cells or [c.strip() for c in cells] == header:
            continue
        record = dict(zip(header, (_unguard(c) for c in cells)))
        if pid is not None and 'job' in record and not record['job'].endswith('/%d' % pid):
            continue
        records.append(record)
    return records


def _settings_in(record, prefix, suffix=''):
    settings = {}
    for field in FIELDS:
        value = record.get(prefix + field + suffix, record.get(field) if not prefix and suffix else None)
        if value is None or value == '':
            return None
        settings[field] = int(value) if field in PORT_FIELDS and value.isdigit() else value
    return settings


def record_of(records, host):
    """(the settings before, the settings written) of the device's last record, or Nones."""
    mine = [r for r in records if r.get('host') == host]
    if not mine:
        return None, None
    return _settings_in(mine[-1], '', '_before'), _settings_in(mine[-1], 'new_')
