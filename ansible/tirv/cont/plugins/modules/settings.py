# The desired settings of one device: tirvctl write, read back.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: settings
short_description: The network settings of one TIRV Cont IP device
description:
  - Makes one device hold the settings given; a setting not given keeps the device's value.
  - Runs C(tirvctl write --no-clock --format json) on the host that runs the module, which reads the device,
    checks the new settings, writes them and reads them back. The clock is M(tirv.cont.clock)'s.
  - C(changed) is false when the device already held the settings (tirvctl's status C(unchanged)), true when
    they were written and read back. Every other status of tirvctl fails the task, with the status and its
    detail in C(msg).
  - In check mode tirvctl runs with C(--dry-run); the device is read, nothing is sent to it, and C(changed) says
    whether a write would happen. In diff mode the result holds the seven settings before and after.
  - An action plugin fills I(address) from the host's C(ansible_host), else its inventory name.
version_added: 1.9.0
options:
  telemetry_port:
    description: The telemetry port, 0 to 65535.
    type: int
  h323_port:
    description: The H.323 port, 0 to 65535.
    type: int
  gateway:
    description: The gateway address, four decimal octets; 0.0.0.0 for none.
    type: str
  ip_address:
    description:
      - The device's own IP address. A new one moves the device; tirvctl reads it back at the new address.
      - Later tasks reach it at its new address only when the host's address says so.
    type: str
  controller_ip:
    description: The controller's address.
    type: str
  netmask:
    description: The netmask, a contiguous mask of 1 to 32 bits.
    type: str
  mac:
    description: The MAC text, 1 to 64 printable ASCII characters without C(#), C(<) or C(>).
    type: str
  journal:
    description:
      - A file on the host that runs the module; tirvctl appends its record of the device (the settings before
        and after, the status) to it, so that C(tirvctl rollback) or C(tirvctl apply) can put the old
        settings back. Not written in check mode.
    type: path
  revert:
    description:
      - When a write that moved the device cannot be confirmed at either address, send the old settings back
        (status C(reverted) or C(lost)). False leaves the device as it is (C(--no-revert)).
    type: bool
    default: true
extends_documentation_fragment:
  - tirv.cont.tirvctl
  - tirv.cont.tirvctl.device
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
notes:
  - tirvctl's checks refuse a write (status C(refused), nothing sent) when the netmask is not contiguous, the new
    address is its subnet's network or broadcast address, the gateway is outside the new subnet, or another
    device answers at the new address.
seealso:
  - module: tirv.cont.settings_info
  - module: tirv.cont.clock
author:
  - TIRV Cont IP developers
'''

EXAMPLES = r'''
- name: Every device of the site on the new telemetry port
  tirv.cont.settings:
    telemetry_port: 6100
    journal: /var/lib/tirv/journal.csv

- name: Move one device, its address given
  tirv.cont.settings:
    address: 10.20.0.41
    ip_address: 10.20.0.50
    gateway: 10.20.0.1
'''

RETURN = r'''
address:
  description: The device's address the module was given.
  returned: always
  type: str
  sample: 10.20.0.41
status:
  description:
    - tirvctl's status of the device, C(ok) or C(unchanged) for a success; in check mode C(dry-run) (a write
      would be sent) or C(unchanged).
    - Statuses that fail the task are C(mismatch), C(no-reply-after-write), C(reverted), C(lost), C(refused),
      C(skipped), C(no-reply), C(bad-reply) and C(error).
  returned: when tirvctl printed its table
  type: str
  sample: ok
detail:
  description: tirvctl's detail of the status, such as the fields that read back otherwise.
  returned: when tirvctl printed its table
  type: str
  sample: moved from 10.20.0.41 to 10.20.0.50
settings:
  description:
    - The seven settings as the device last answered with them (read back after a write); none when it did not
      answer. In check mode the settings read.
  returned: when tirvctl printed its table
  type: dict
  sample:
    telemetry_port: 6100
    h323_port: 6025
    gateway: 10.20.0.1
    ip_address: 10.20.0.41
    controller_ip: 192.168.119.240
    netmask: 255.255.255.0
    mac: 00-AC-6E-24-18-02
before:
  description: The seven settings before the write, as read first; none when the device did not answer.
  returned: when tirvctl printed its table
  type: dict
after:
  description: The seven settings the device holds after the task (in check mode, would hold).
  returned: when tirvctl printed its table
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tirv.cont.plugins.module_utils import tirvctl


def result_of(rows, check_mode, address, journal_before=None):
    """The task's result from tirvctl's rows of one device and the settings
    before that its journal record holds."""
    last = rows[-1] if rows else {}
    failed, changed = tirvctl.status_meaning(last.get('status'))
    after = settings = tirvctl.settings_of(last)
    if check_mode and len(rows) == 2 and rows[0].get('status') == 'current':
        # A dry run prints the settings read, then the settings it would send.
        settings = tirvctl.settings_of(rows[0])
        before = settings
    elif last.get('status') == 'unchanged' or check_mode:
        before = settings
    else:
        before = journal_before
    if changed is None:
        changed = before != after
    result = dict(changed=changed, address=address, status=last.get('status'), detail=last.get('detail'),
                  settings=settings, before=before, after=after)
    if failed:
        result['failed'] = True
        result['msg'] = tirvctl.status_message(last) if rows else 'tirvctl printed no row for the device'
    return result


def main():
    argument_spec = dict(address=dict(type='str', required=True))
    for field in tirvctl.FIELDS:
        argument_spec[field] = dict(type='int' if field in tirvctl.PORT_FIELDS else 'str')
    argument_spec.update(journal=dict(type='path'), revert=dict(type='bool', default=True))
    argument_spec.update(tirvctl.COMMON_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    params = module.params

    command = ['write', '--no-clock']
    command += [tirvctl.option(field, params[field]) for field in tirvctl.FIELDS if params[field] is not None]
    if module.check_mode:
        command.append('--dry-run')
    if not params['revert']:
        command.append('--no-revert')
    try:
        # Outside check mode the journal (the user's or the run's own) gives the settings before.
        with tirvctl.journal_file(None if module.check_mode else params['journal']) as journal:
            if not module.check_mode:
                command.append('--journal=%s' % journal)
            rows, stderr, before = tirvctl.run(params, command + ['--', params['address']],
                                               None if module.check_mode else journal)
    except tirvctl.TirvctlError as e:
        module.fail_json(msg=e.message, rc=e.rc, stderr=e.stderr, address=params['address'])

    for warning in tirvctl.warnings_of(stderr):
        module.warn(warning)
    result = result_of(rows, module.check_mode, params['address'], before)
    if module._diff and not result.get('failed'):
        result['diff'] = dict(before=tirvctl.settings_text(result['before']),
                              after=tirvctl.settings_text(result['after']),
                              before_header=params['address'], after_header=params['address'])
    if result.get('failed'):
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
