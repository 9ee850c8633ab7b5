# The desired settings of one device: tirvctl write, read back.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: settings
short_description: The network settings of one TIRV Cont IP device
description:
  - Makes one device hold the settings given; a setting not given keeps the device's value.
  - Runs C(tirvctl apply --no-clock --format json) on the host that runs the module, which reads the device,
    checks the new settings, writes them and reads them back. The clock is M(tirv.cont.clock)'s.
  - The runs of one computer that meet at its reply port share one tirvctl run (see I(jobs)); each task's
    result is its own device's, the same as from a run of its own.
  - The task maps tirvctl's verdict on the device's row. C(changed) is true when a write went out to the
    device (tirvctl's C(written)), so also when it failed after the write; false when the device already held
    the settings (status C(unchanged)). A row tirvctl does not count as a success fails the task, with the
    status and its detail in C(msg).
  - In check mode tirvctl runs with C(--dry-run); the device is read, nothing is sent to it, and C(changed) says
    whether a write would happen. With I(journal) check mode also checks that the journal can be opened for
    appending and is a journal, and writes nothing to it. In diff mode the result holds the seven settings
    before and after.
  - A setting given as the empty text, or as blanks only, is refused before anything is sent. Blanks around
    an address are cut off, as C(tirvctl apply) does with its cells.
  - Texts go to the device in its code page, Windows-1251, the one tirvctl reads them in, so a value read
    from the device and written back is the same bytes. A character Windows-1251 has no byte for is refused
    before anything is sent.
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
    description:
      - The MAC text, 1 to 64 characters of Windows-1251 without C(#), C(<), C(>) or a control character;
        never empty or blanks only, and taken exactly, blanks around it included.
    type: str
  journal:
    description:
      - A file on the host that runs the module; tirvctl appends its record of the device (the settings before
        and after, the status) to it, so that C(tirvctl rollback) or C(tirvctl apply) can put the old
        settings back. Not written in check mode, only checked.
    type: path
  revert:
    description:
      - When a write that moved the device cannot be confirmed at either address, send the old settings back
        (status C(reverted) or C(lost)). False leaves the device as it is (C(--no-revert)).
    type: bool
    default: true
extends_documentation_fragment:
  - tirv.cont.tirvctl
  - tirv.cont.tirvctl.modules
  - tirv.cont.tirvctl.device
attributes:
  check_mode:
    description: Can run in check mode and return changed status prediction without modifying target.
    support: full
  diff_mode:
    description: Will return details on what has changed (or possibly needs changing in check_mode), when in diff mode.
    support: full
notes:
  - tirvctl's checks refuse a write (status C(refused), nothing sent) when the netmask is not contiguous, the new
    address is its subnet's network or broadcast address, the gateway is outside the new subnet, or another
    device answers at the new address.
seealso:
  - module: tirv.cont.settings_info
  - module: tirv.cont.clock
author:
  - TIRV Cont IP developers (@tirv-cont-ip)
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
  description: The seven settings before the write, as tirvctl read them first; none when the device did not
    answer.
  returned: when tirvctl printed its table
  type: dict
  sample:
    telemetry_port: 6024
    h323_port: 6025
    gateway: 10.20.0.1
    ip_address: 10.20.0.41
    controller_ip: 192.168.119.240
    netmask: 255.255.255.0
    mac: 00-AC-6E-24-18-02
after:
  description: The seven settings the device holds after the task (in check mode, would hold).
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
commands:
  description:
    - Every settings write command tirvctl sent to the device, in order, as sent (its bytes read as
      Windows-1251); in check mode the one it would send; empty when nothing was sent.
    - A write sent again after a read-back that showed it lost is listed again; after a move that was not
      confirmed, the writes of the settings before follow (C(reverted), C(lost)).
  returned: when tirvctl printed its table
  type: list
  elements: str
  sample: ['<17D4#1789#0A.14.00.01#0A.14.00.29#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-02>']
msg:
  description: Why the task failed, tirvctl's status and detail.
  returned: failure
  type: str
  sample: 'refused: address conflict: the device with MAC 00-AC-6E-24-18-09 answers at 10.20.0.8'
diff:
  description: The seven settings before and after, one a line, headed by the device's address.
  returned: in diff mode, when the task did not fail
  type: dict
  sample:
    before: "telemetry_port: 6024\n..."
    after: "telemetry_port: 6100\n..."
    before_header: 10.20.0.41
    after_header: 10.20.0.41
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tirv.cont.plugins.module_utils import tirvctl


def result_of(rows, check_mode, address):
    """The task's result from tirvctl's rows of one device and the verdict on them."""
    last = rows[-1] if rows else dict(success=False, written=False, commands=[])
    after = settings = tirvctl.settings_of(last)
    if check_mode and len(rows) == 2 and rows[0].get('status') == 'current':
        # A dry run prints the settings read, then the settings it would send.
        settings = tirvctl.settings_of(rows[0])
    before = last.get('before')
    if before is None and last.get('status') == 'unchanged':
        before = settings
    # In check mode a write would go out where tirvctl names the command it would send.
    changed = last['written'] or (check_mode and tirvctl.failed(last) is False and bool(last['commands']))
    result = dict(changed=changed, address=address, status=last.get('status'), detail=last.get('detail'),
                  settings=settings, before=before, after=after, commands=last['commands'])
    if tirvctl.failed(last):
        result['failed'] = True
        result['msg'] = tirvctl.status_message(last) if rows else 'tirvctl printed no row for the device'
    return result


def main():
    argument_spec = dict(address=dict(type='str'))
    for field in tirvctl.FIELDS:
        argument_spec[field] = dict(type='int' if field in tirvctl.PORT_FIELDS else 'str')
    argument_spec.update(journal=dict(type='path'), revert=dict(type='bool', default=True))
    argument_spec.update(tirvctl.MODULE_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    params = module.params
    refused = tirvctl.setting_problems(params) or tirvctl.parameter_errors(params)
    if refused:
        module.fail_json(msg=refused, address=params['address'])

    request = dict(kind='apply', address=params['address'], check=module.check_mode, revert=params['revert'],
                   journal=params['journal'], fields=dict((f, params[f]) for f in tirvctl.FIELDS if params[f] is not None))
    try:
        done = tirvctl.submit_and_wait(params, request)
    except tirvctl.TirvctlError as e:
        module.fail_json(msg=e.message, rc=e.rc, stderr=e.stderr, address=params['address'])

    for warning in done['warnings'] + tirvctl.shared_warnings(done['rows']):
        module.warn(warning)
    result = result_of(done['rows'], module.check_mode, params['address'])
    if module._diff and not result.get('failed'):
        result['diff'] = dict(before=tirvctl.settings_text(result['before']),
                              after=tirvctl.settings_text(result['after']),
                              before_header=params['address'], after_header=params['address'])
    if result.get('failed'):
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
