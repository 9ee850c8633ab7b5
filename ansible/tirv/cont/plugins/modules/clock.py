# The clock of one device: tirvctl clock.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: clock
short_description: Set the clock of one TIRV Cont IP device
description:
  - Sends the clock command with C(tirvctl clock --format json), with this computer's local time or the time of
    I(time). The protocol has no answer to it, so the task is always C(changed) and never reads the clock back.
  - In check mode nothing is sent; the task is C(changed).
  - An action plugin fills I(address) from the host's C(ansible_host), else its inventory name.
version_added: 1.9.0
options:
  time:
    description: This time instead of the local time of the host that runs the module, C(YYYY-MM-DD hh:mm:ss),
      a real date of 2000 to 2099.
    type: str
extends_documentation_fragment:
  - tirv.cont.tirvctl
  - tirv.cont.tirvctl.modules
  - tirv.cont.tirvctl.device
attributes:
  check_mode:
    description: Can run in check mode and return changed status prediction without modifying target.
    support: full
seealso:
  - module: tirv.cont.settings
author:
  - TIRV Cont IP developers (@tirv-cont-ip)
'''

EXAMPLES = r'''
- name: The site host's local time
  tirv.cont.clock:

- name: A time of our choice
  tirv.cont.clock:
    time: "2026-12-24 18:00:00"
'''

RETURN = r'''
address:
  description: The device's address the module was given.
  returned: always
  type: str
  sample: 10.20.0.41
status:
  description: tirvctl's status, C(sent); C(dry-run) in check mode.
  returned: always
  type: str
  sample: sent
detail:
  description: tirvctl's detail.
  returned: always
  type: str
  sample: time 2026-12-24 18:00:00
commands:
  description: The clock command sent to the device, as tirvctl sent it; empty when it was not sent.
  returned: when tirvctl printed its table
  type: list
  elements: str
  sample: ['USTTIME<26*12*24*04*18*00*00>']
msg:
  description: Why the task failed.
  returned: failure
  type: str
  sample: 'error: clock command not sent: Network is unreachable'
'''

import datetime
import re

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tirv.cont.plugins.module_utils import tirvctl


def time_error(text):
    """Why text is no time the device takes; None when it is one."""
    try:
        when = datetime.datetime.strptime(text, '%Y-%m-%d %H:%M:%S')
    except ValueError:
        when = None
    # Every field its own digits, as tirvctl reads it: strptime alone takes ' 1' and a tab.
    if when is None or not re.match(r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\Z', text) or not 2000 <= when.year <= 2099:
        return "time: %r is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099" % text
    return None


def main():
    argument_spec = dict(address=dict(type='str'), time=dict(type='str'))
    argument_spec.update(tirvctl.MODULE_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    params = module.params
    refused = tirvctl.parameter_errors(params) or (time_error(params['time']) if params['time'] is not None else None)
    if refused:
        module.fail_json(msg=refused, address=params['address'])
    if module.check_mode:
        module.exit_json(changed=True, address=params['address'], status='dry-run',
                         detail='the clock command would be sent')
    try:
        done = tirvctl.submit_and_wait(params, dict(kind='clock', address=params['address'], time=params['time']))
    except tirvctl.TirvctlError as e:
        module.fail_json(msg=e.message, rc=e.rc, stderr=e.stderr, address=params['address'])
    for warning in done['warnings']:
        module.warn(warning)
    rows = done['rows']
    last = rows[-1] if rows else {}
    result = dict(changed=bool(last.get('written')), address=params['address'], status=last.get('status'),
                  detail=last.get('detail'), commands=last.get('commands', []))
    if tirvctl.failed(last):
        module.fail_json(msg=tirvctl.status_message(last) if rows else 'tirvctl printed no row for the device',
                         **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
