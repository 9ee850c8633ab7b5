# The devices that answer a scan, as an inventory.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
name: scan
short_description: The TIRV Cont IP devices that answer a tirvctl scan
description:
  - Runs C(tirvctl scan --format json) over the targets on the control node and adds one host per device that
    answered, named by its address, with its seven settings as host variables named as tirvctl's columns
    (C(telemetry_port), C(h323_port), C(gateway), C(ip_address), C(controller_ip), C(netmask), C(mac)) and
    with the types its JSON gives them (ports as numbers).
  - Each host goes into one group by I(groups_by).
  - The source is a YAML file whose name ends with C(tirv.yml) or C(tirv.yaml).
  - A device whose reply does not decode is left out with a warning.
version_added: 1.9.0
options:
  plugin:
    description: The name of this plugin.
    required: true
    choices: [tirv.cont.scan]
    type: str
  targets:
    description: What to scan, in tirvctl's TARGET forms (addresses, ranges, networks, host names).
    type: list
    elements: str
    required: true
  groups_by:
    description:
      - C(subnet) groups the devices by the subnet of their IP address and netmask settings, as
        C(subnet_10_20_0_0_24) (a device whose netmask is no contiguous mask goes into C(subnet_invalid)).
      - A field name groups them by that setting's value, as C(telemetry_port_6024) or
        C(gateway_10_20_0_1).
    type: str
    default: subnet
    choices: [subnet, telemetry_port, h323_port, gateway, ip_address, controller_ip, netmask, mac]
extends_documentation_fragment:
  - tirv.cont.tirvctl
seealso:
  - module: tirv.cont.settings_info
author:
  - TIRV Cont IP developers
'''

EXAMPLES = r'''
# site-a.tirv.yml, run where the site's devices can be reached
plugin: tirv.cont.scan
targets:
  - 10.20.0.0/24
groups_by: subnet
'''

import ipaddress

from ansible.errors import AnsibleParserError
from ansible.inventory.group import to_safe_group_name
from ansible.plugins.inventory import BaseInventoryPlugin
from ansible.utils.display import Display
from ansible.utils.unsafe_proxy import wrap_var
from ansible_collections.tirv.cont.plugins.module_utils import tirvctl

display = Display()


def group_of(row, groups_by):
    if groups_by != 'subnet':
        return to_safe_group_name('%s_%s' % (groups_by, row[groups_by]), force=True, silent=True)
    try:
        subnet = ipaddress.IPv4Network('%s/%s' % (row['ip_address'], row['netmask']), strict=False)
    except ValueError:
        return 'subnet_invalid'
    return 'subnet_%s_%d' % (str(subnet.network_address).replace('.', '_'), subnet.prefixlen)


class InventoryModule(BaseInventoryPlugin):
    NAME = 'tirv.cont.scan'

    def verify_file(self, path):
        return super(InventoryModule, self).verify_file(path) and path.endswith(('tirv.yml', 'tirv.yaml'))

    def parse(self, inventory, loader, path, cache=True):
        super(InventoryModule, self).parse(inventory, loader, path, cache)
        self._read_config_data(path)
        params = dict((name, self.get_option(name)) for name in tirvctl.COMMON_SPEC)
        targets = self.get_option('targets')
        if not targets:
            raise AnsibleParserError('%s: targets is empty: give at least one address, range, network or host name'
                                     % path)
        try:
            rows, stderr, _ = tirvctl.run(params, ['scan', '--'] + [str(t) for t in targets])
        except tirvctl.TirvctlError as e:
            raise AnsibleParserError('%s: %s' % (path, e.message))
        for warning in tirvctl.warnings_of(stderr):
            display.warning('tirvctl: %s' % warning)
        groups_by = self.get_option('groups_by')
        for row in rows:
            host = row['host']
            try:
                ipaddress.IPv4Address(host)
            except ValueError:
                display.warning('tirvctl listed %r, which is no IPv4 address; left out' % host)
                continue
            if row['status'] != 'ok' or tirvctl.settings_of(row) is None:
                display.warning('%s left out: %s' % (host, tirvctl.status_message(row)))
                continue
            if row['detail']:
                display.warning('%s: %s' % (host, row['detail']))
            self.inventory.add_host(host)
            # A device's texts are never templated.
            for field in tirvctl.FIELDS:
                self.inventory.set_variable(host, field, wrap_var(row[field]))
            group = self.inventory.add_group(group_of(row, groups_by))
            self.inventory.add_child(group, host)
