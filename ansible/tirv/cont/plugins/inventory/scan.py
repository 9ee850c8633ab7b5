# The devices that answer a scan, as an inventory.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
name: scan
short_description: The TIRV Cont IP devices that answer a tirvctl scan
description:
  - Runs C(tirvctl scan --format json) over the targets and adds one host per device that answered, named by its
    address, with its seven settings as host variables named as tirvctl's columns (C(telemetry_port),
    C(h323_port), C(gateway), C(ip_address), C(controller_ip), C(netmask), C(mac)), each after I(prefix), and
    with the types its JSON gives them (ports as numbers).
  - The scan runs where the inventory is read, so that computer must reach the devices. Where only a site host
    reaches them, run C(tirvctl --format json scan ...) there, fetch its output, and give the file as
    I(scan_file).
  - A device's texts are unsafe values, never templated; C(ansible-inventory --list) shows each as an object
    whose one key is C(__ansible_unsafe), and a play (C(hostvars[...]) included) reads them as plain text.
  - Each host goes into one group by I(groups_by); I(compose), I(groups) and I(keyed_groups) add variables and
    groups as other inventory plugins do, and the scan can be cached (I(cache)).
  - The source is a YAML file whose name ends with C(tirv.yml) or C(tirv.yaml).
  - A device whose reply does not decode is left out with a warning, as is one that tirvctl marks as sharing its
    MAC or IP address setting with another (kept, with the warning).
version_added: 1.9.0
options:
  plugin:
    description: The name of this plugin.
    required: true
    choices: [tirv.cont.scan]
    type: str
  targets:
    description:
      - What to scan, in tirvctl's TARGET forms (addresses, ranges, networks, host names).
      - Needed unless I(scan_file) is given.
    type: list
    elements: str
  scan_file:
    description:
      - A file holding the JSON that C(tirvctl --format json scan) printed (fetched from a site host, say), read
        instead of scanning; a relative path is relative to the inventory file's folder.
      - Its rows are checked as tirvctl's own output is.
    type: str
    version_added: 1.9.0
  prefix:
    description:
      - Put before each host variable's name, as C(tirv_) makes C(tirv_gateway), so that a scanned setting does
        not clash with a variable of a play.
    type: str
    default: ''
    version_added: 1.9.0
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
  - constructed
  - inventory_cache
seealso:
  - module: tirv.cont.settings_info
author:
  - TIRV Cont IP developers (@tirv-cont-ip)
'''

EXAMPLES = r'''
# site-a.tirv.yml, read where the site's devices can be reached
plugin: tirv.cont.scan
targets:
  - 10.20.0.0/24
groups_by: subnet
prefix: tirv_
# the site host of every device, for delegate_to
compose:
  site_host: "'gw-north.example.net'"
# a group per telemetry port, as port_6024; a group name is text, so the number becomes one
keyed_groups:
  - key: tirv_telemetry_port | string
    prefix: port
cache: true
cache_plugin: ansible.builtin.jsonfile
cache_connection: ~/.cache/tirv-scan
cache_timeout: 600

# north.tirv.yml, on the control node: the scan a site host ran
#   (tirvctl --format json scan 10.20.0.0/24 > north-scan.json, then fetched)
# plugin: tirv.cont.scan
# scan_file: scans/north-scan.json
# compose:
#   site_host: "'gw-north.example.net'"
'''

import ipaddress
import json
import os

from ansible.errors import AnsibleParserError
from ansible.inventory.group import to_safe_group_name
from ansible.plugins.inventory import BaseInventoryPlugin, Cacheable, Constructable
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


class InventoryModule(BaseInventoryPlugin, Constructable, Cacheable):
    NAME = 'tirv.cont.scan'

    def verify_file(self, path):
        return super(InventoryModule, self).verify_file(path) and path.endswith(('tirv.yml', 'tirv.yaml'))

    def _scan(self, path):
        """tirvctl's rows: of scan_file, or of a scan run here; and its warnings."""
        folder = os.path.dirname(os.path.abspath(path))
        scan_file = self.get_option('scan_file')
        if scan_file:
            scan_file = os.path.join(folder, os.path.expanduser(scan_file))
            try:
                with open(scan_file, 'rb') as f:
                    rows = json.loads(f.read().decode('utf-8'))
            except (OSError, ValueError) as e:
                raise AnsibleParserError('%s: scan_file %s cannot be read as tirvctl\'s JSON: %s' % (path, scan_file, e))
            if not tirvctl.check_rows(rows):
                raise AnsibleParserError('%s: scan_file %s is no table of tirvctl --format json' % (path, scan_file))
            return rows, []
        params = dict((name, self.get_option(name)) for name in tirvctl.COMMON_SPEC)
        targets = self.get_option('targets')
        if not targets:
            raise AnsibleParserError('%s: targets is empty: give at least one address, range, network or host name'
                                     ' (or a scan_file)' % path)
        refused = tirvctl.parameter_errors(params)
        if refused:
            raise AnsibleParserError('%s: %s' % (path, refused))
        try:
            params['tirvctl'] = tirvctl.program(params['tirvctl'], folder)
            rows, stderr = tirvctl.run(params, ['scan', '--'] + [str(t) for t in targets])
        except tirvctl.TirvctlError as e:
            raise AnsibleParserError('%s: %s' % (path, e.message))
        return rows, tirvctl.warnings_of(stderr)

    def parse(self, inventory, loader, path, cache=True):
        super(InventoryModule, self).parse(inventory, loader, path, cache)
        self._read_config_data(path)
        key = self.get_cache_key(path)
        use_cache = self.get_option('cache') and cache
        rows = None
        if use_cache:
            try:
                rows = self._cache[key]
            except KeyError:
                rows = None
        if rows is None:
            rows, warnings = self._scan(path)
            for warning in warnings:
                display.warning('tirvctl: %s' % warning)
            if self.get_option('cache'):
                self._cache[key] = rows
        self._populate(rows)

    def _populate(self, rows):
        groups_by = self.get_option('groups_by')
        prefix = self.get_option('prefix') or ''
        strict = self.get_option('strict')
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
            variables = dict((prefix + field, wrap_var(row[field])) for field in tirvctl.FIELDS)
            for name, value in variables.items():
                self.inventory.set_variable(host, name, value)
            group = self.inventory.add_group(group_of(row, groups_by))
            self.inventory.add_child(group, host)
            self._set_composite_vars(self.get_option('compose'), variables, host, strict=strict)
            self._add_host_to_composed_groups(self.get_option('groups'), variables, host, strict=strict)
            self._add_host_to_keyed_groups(self.get_option('keyed_groups'), variables, host, strict=strict)
