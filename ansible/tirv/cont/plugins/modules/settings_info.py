# The settings of devices as they are: tirvctl read (or scan).

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: settings_info
short_description: Read the network settings of TIRV Cont IP devices
description:
  - Reads the seven settings of every target with C(tirvctl read --format json) and returns them as a list.
    Nothing is changed, also outside check mode.
  - A device whose MAC or IP address setting another device of the targets shares (tirvctl's mark in
    C(detail)) is named in the task's warnings.
  - The task fails when a target does not answer or its reply does not decode (the list still holds every
    target). With I(scan), silence is no failure and only the devices that answered are listed.
version_added: 1.9.0
options:
  targets:
    description:
      - What to read, in tirvctl's TARGET forms, at most 1048576 addresses in all.
      - An address (C(10.0.0.5)), a host name, a range of the last octet (C(10.0.0.10-20)) or of whole addresses
        (C(10.0.0.250-10.0.1.5)), or a network (C(10.0.0.0/24), without its network and broadcast addresses up
        to /30).
      - When not given, the action plugin reads the host's own device, its C(ansible_host), else its inventory
        name (with C(delegate_to) still the device's host's), as M(tirv.cont.settings) does.
    type: list
    elements: str
  scan:
    description: List only the devices that answer (C(tirvctl scan)); silence is not an error.
    type: bool
    default: false
  as_facts:
    description:
      - Also return the seven settings of the one device read as the fact C(tirv_cont_settings), for plays that
        gather the devices' settings as facts. Needs one device (one address or host name); not with I(scan).
    type: bool
    default: false
    version_added: 1.9.0
extends_documentation_fragment:
  - tirv.cont.tirvctl
  - tirv.cont.tirvctl.modules
attributes:
  check_mode:
    description: Can run in check mode and return changed status prediction without modifying target.
    support: full
seealso:
  - module: tirv.cont.settings
  - name: The tirv.cont.scan inventory plugin
    description: The devices that answer a scan, one host each (C(ansible-doc -t inventory tirv.cont.scan)).
    link: https://tirv-cont-ip.example/ansible/tirv/cont/scan
author:
  - TIRV Cont IP developers (@tirv-cont-ip)
'''

EXAMPLES = r'''
- name: The settings of the site's devices, kept for the report
  tirv.cont.settings_info:
    targets: [10.20.0.0/24]
    scan: true
  register: site

- name: The host's own device, its settings as the fact tirv_cont_settings
  tirv.cont.settings_info:
    as_facts: true
  delegate_to: "{{ site_host }}"
'''

RETURN = r'''
devices:
  description:
    - One item per target as tirvctl lists it (with I(scan) only those that answered), in target order.
    - C(host), the seven settings (C(telemetry_port), C(h323_port), C(gateway), C(ip_address), C(controller_ip),
      C(netmask), C(mac); ports as numbers, null when the target did not answer), C(status) and C(detail),
      and tirvctl's verdict on the row (C(success); C(written) false, C(commands) empty and C(before) null,
      since a read sends nothing that changes a device).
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
      written: false
      success: true
      commands: []
      before: null
ansible_facts:
  description: With I(as_facts), C(tirv_cont_settings), the seven settings of the device read (null when it did
    not answer).
  returned: when I(as_facts) is true and tirvctl printed its table
  type: dict
  contains:
    tirv_cont_settings:
      description: The seven settings by tirvctl's names, ports as numbers.
      type: dict
      returned: always
      sample:
        telemetry_port: 6024
        h323_port: 6025
        gateway: 10.20.0.1
        ip_address: 10.20.0.41
        controller_ip: 192.168.119.240
        netmask: 255.255.255.0
        mac: 00-AC-6E-24-18-02
msg:
  description: How many targets failed, and the first five with tirvctl's status and detail.
  returned: failure
  type: str
  sample: '1 of 2 targets failed: 10.20.0.42 no-reply: no reply after 3 attempts'
'''

import re

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tirv.cont.plugins.module_utils import tirvctl


def main():
    argument_spec = dict(targets=dict(type='list', elements='str'), scan=dict(type='bool', default=False),
                         as_facts=dict(type='bool', default=False))
    argument_spec.update(tirvctl.MODULE_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    params = module.params
    if not params['targets']:
        # The action plugin gives the host's own device when none is named.
        module.fail_json(msg='targets is empty: give at least one address, range, network or host name')
    refused = tirvctl.parameter_errors(params)
    if params['as_facts'] and (params['scan'] or len(params['targets']) != 1 or '/' in params['targets'][0]
                               or re.match(r'[0-9.]+-', params['targets'][0])):
        refused = 'as_facts: give one device (one address or host name), not a scan, a range or a network'
    if refused:
        module.fail_json(msg=refused)
    try:
        done = tirvctl.submit_and_wait(params, dict(kind='scan' if params['scan'] else 'read',
                                                    targets=params['targets']))
    except tirvctl.TirvctlError as e:
        module.fail_json(msg=e.message, rc=e.rc, stderr=e.stderr)
    rows = done['rows']
    for warning in done['warnings'] + tirvctl.shared_warnings(rows):
        module.warn(warning)
    result = dict(changed=False, devices=rows)
    if params['as_facts']:
        result['ansible_facts'] = dict(tirv_cont_settings=tirvctl.settings_of(rows[0]) if rows else None)
    failures = [row for row in rows if tirvctl.failed(row)]
    if failures:
        shown = '; '.join('%s %s' % (row['host'], tirvctl.status_message(row)) for row in failures[:5])
        more = ' and %d more' % (len(failures) - 5) if len(failures) > 5 else ''
        module.fail_json(msg='%d of %d targets failed: %s%s' % (len(failures), len(rows), shown, more), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
