# The settings of devices as they are: tirvctl read (or scan).

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: settings_info
short_description: Read the network settings of TIRV Cont IP devices
description:
  - Reads the seven settings of every target with C(tirvctl read --format json) and returns them as a list.
    Nothing is changed, also outside check mode.
  - The task fails when a target does not answer or its reply does not decode (the list still holds every
    target). With I(scan), silence is no failure and only the devices that answered are listed.
version_added: 1.9.0
options:
  targets:
    description:
      - What to read, in tirvctl's TARGET forms, at most 65536 addresses in all.
      - An address (C(10.0.0.5)), a host name, a range of the last octet (C(10.0.0.10-20)) or of whole addresses
        (C(10.0.0.250-10.0.1.5)), or a network (C(10.0.0.0/24), without its network and broadcast addresses up
        to /30).
    type: list
    elements: str
    required: true
  scan:
    description: List only the devices that answer (C(tirvctl scan)); silence is not an error.
    type: bool
    default: false
extends_documentation_fragment:
  - tirv.cont.tirvctl
attributes:
  check_mode:
    support: full
seealso:
  - module: tirv.cont.settings
  - plugin: tirv.cont.scan
    plugin_type: inventory
author:
  - TIRV Cont IP developers
'''

EXAMPLES = r'''
- name: The settings of the site's devices, kept for the report
  tirv.cont.settings_info:
    targets: [10.20.0.0/24]
    scan: true
  register: site

- name: One device
  tirv.cont.settings_info:
    targets: ["{{ ansible_host }}"]
  register: device
'''

RETURN = r'''
devices:
  description:
    - One item per target as tirvctl lists it (with I(scan) only those that answered), in target order.
    - C(host), the seven settings (C(telemetry_port), C(h323_port), C(gateway), C(ip_address), C(controller_ip),
      C(netmask), C(mac); ports as numbers, null when the target did not answer), C(status) and C(detail).
  returned: when tirvctl printed its table
  type: list
  elements: dict
  sample:
    - host: 10.20.0.41
      telemetry_port: 6024
      h323_port: 6025
      gateway: 10.20.0.1
      ip_address: 10.20.0.41
      controller_ip: 192.168.119.240
      netmask: 255.255.255.0
      mac: 00-AC-6E-24-18-02
      status: ok
      detail: ''
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tirv.cont.plugins.module_utils import tirvctl


def main():
    argument_spec = dict(targets=dict(type='list', elements='str', required=True), scan=dict(type='bool', default=False))
    argument_spec.update(tirvctl.COMMON_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    params = module.params
    if not params['targets']:
        module.fail_json(msg='targets is empty: give at least one address, range, network or host name')
    try:
        rows, stderr, _ = tirvctl.run(params, ['scan' if params['scan'] else 'read', '--'] + params['targets'])
    except tirvctl.TirvctlError as e:
        module.fail_json(msg=e.message, rc=e.rc, stderr=e.stderr)
    for warning in tirvctl.warnings_of(stderr):
        module.warn(warning)
    failures = [row for row in rows if tirvctl.status_meaning(row['status'])[0]]
    if failures:
        shown = '; '.join('%s %s' % (row['host'], tirvctl.status_message(row)) for row in failures[:5])
        more = ' and %d more' % (len(failures) - 5) if len(failures) > 5 else ''
        module.fail_json(msg='%d of %d targets failed: %s%s' % (len(failures), len(rows), shown, more),
                         devices=rows, changed=False)
    module.exit_json(changed=False, devices=rows)


if __name__ == '__main__':
    main()
