# What the collection's modules and its inventory plugin share: running
# tirvctl with --format json while holding the lock of the reply port,
# checking the table it prints, and what each of its statuses means for a
# task.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import contextlib
import csv
import errno
import fcntl
import io
import json
import os
import shutil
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

# The common options (documented in the doc fragment tirv.cont.tirvctl).
COMMON_SPEC = dict(
    port=dict(type='int', default=4000),
    reply_port=dict(type='int', default=4000),
    timeout=dict(type='int', default=300),
    retries=dict(type='int', default=2),
    tirvctl=dict(type='path', default='tirvctl'),
    lock_timeout=dict(type='int', default=300),
)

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


def lock_path(reply_port, folder=None):
    """The lock file of a reply port of this network stack."""
    if folder is None:
        folder = LOCK_FOLDER if os.path.isdir(LOCK_FOLDER) else tempfile.gettempdir()
    try:
        # "net:[4026531840]": a port is shared only within one network namespace.
        stack = ''.join(c for c in os.readlink('/proc/self/ns/net') if c.isdigit())
    except OSError:
        stack = 'host'
    return os.path.join(folder, 'tirv-cont-net%s-udp%d.lock' % (stack, reply_port))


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


@contextlib.contextmanager
def reply_port_lock(reply_port, timeout, folder=None):
    """Holds the reply port's lock; TirvctlError after timeout seconds."""
    path = lock_path(reply_port, folder)
    try:
        fd = _open_lock(path)
    except OSError as e:
        raise TirvctlError('cannot open the lock file %s of reply port %d: %s' % (path, reply_port, e.strerror))
    try:
        deadline = time.monotonic() + timeout
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except OSError as e:
                if e.errno not in (errno.EAGAIN, errno.EACCES):
                    raise
            if time.monotonic() >= deadline:
                raise TirvctlError('reply port %d is still in use by another run after %d s (lock file %s); '
                                   'raise lock_timeout or use another reply_port' % (reply_port, timeout, path))
            time.sleep(0.05)
        yield
    finally:
        os.close(fd)


def program(name):
    """The path of tirvctl; TirvctlError when there is none."""
    if os.sep in name:
        if os.path.isfile(name) and os.access(name, os.X_OK):
            return name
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


def _check_rows(rows):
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


def run(params, command, journal=None):
    """Runs tirvctl with the common options and a command (which gives
    --journal when journal is given); returns (rows, stderr, the settings
    before of the journal's record)."""
    argv = [program(params['tirvctl']), '--format', 'json', '--no-progress',
            '--port=%d' % params['port'], '--reply-port=%d' % params['reply_port'],
            '--timeout=%d' % params['timeout'], '--retries=%d' % params['retries']] + command
    before = None
    with reply_port_lock(params['reply_port'], params['lock_timeout']):
        # Runs that share a journal take turns here too, so the records after
        # offset are this run's.
        offset = journal_size(journal) if journal else 0
        try:
            done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  check=False)
        except OSError as e:
            raise TirvctlError('cannot run %s: %s' % (argv[0], e.strerror))
        if journal:
            before = journal_before(journal, offset)
    out = done.stdout.decode('utf-8', 'replace')
    err = done.stderr.decode('utf-8', 'replace')
    messages = '\n'.join(_messages(err))
    if done.returncode in INTERRUPTED:
        raise TirvctlError('tirvctl was stopped by %s; the devices in flight finished: %s'
                           % (INTERRUPTED[done.returncode], messages), done.returncode, err)
    if done.returncode not in (0, 1):
        raise TirvctlError(messages or 'tirvctl exited with status %d' % done.returncode, done.returncode, err)
    try:
        rows = json.loads(out)
    except ValueError:
        rows = None
    if not _check_rows(rows):
        raise TirvctlError('tirvctl exited with status %d without a result table: %s'
                           % (done.returncode, messages or out[:200]), done.returncode, err)
    if done.returncode == 1 and not any(status_meaning(row['status'])[0] for row in rows):
        # Every device succeeded, and yet something failed: the journal.
        raise TirvctlError(messages or 'tirvctl exited with status 1', done.returncode, err)
    return rows, err, before


def option(field, value):
    """A field option, in one word so that a value may begin with "-"."""
    return '--%s=%s' % (field.replace('_', '-'), value)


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


def journal_before(path, offset):
    """The settings before of the last journal record after offset, or None."""
    try:
        with open(path, 'rb') as f:
            first = f.readline()
            f.seek(offset)
            data = f.read()
    except OSError:
        return None
    lines = list(csv.reader(io.StringIO(_journal_text(first), newline='')))
    records = list(csv.reader(io.StringIO(_journal_text(data), newline='')))
    if not lines or not records:
        return None
    header = [name.strip() for name in lines[0]]
    records = [r for r in records if r and [c.strip() for c in r] != header]
    if not records:
        return None
    record = dict(zip(header, (_unguard(c) for c in records[-1])))
    before = {}
    for field in FIELDS:
        value = record.get(field + '_before', record.get(field))
        if value is None or value == '':
            return None
        before[field] = int(value) if field in PORT_FIELDS and value.isdigit() else value
    return before


@contextlib.contextmanager
def journal_file(path):
    """The journal to give tirvctl: path, or one of this run's own."""
    if path:
        yield path
        return
    folder = tempfile.mkdtemp(prefix='tirv-cont-')
    try:
        yield os.path.join(folder, 'journal.csv')
    finally:
        shutil.rmtree(folder, ignore_errors=True)
