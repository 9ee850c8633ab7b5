# The action plugin, the inventory plugin and the documentation, through
# Ansible's own programs, with the stand-in tirvctl.

import json
import os
import re
import shutil
import unittest

import yaml

from ansible_support import FIELDS, AnsibleCase, row

PLAY = '''
- hosts: devices
  gather_facts: false
  tasks:
    - {module}:
{args}
      delegate_to: site
'''


class ActionPlugin(AnsibleCase):
    def test_the_address_is_the_hosts_own_also_when_delegated(self):
        inventory = self.write('hosts.ini', '''site ansible_connection=local
[devices]
10.0.0.5
named ansible_host=10.0.0.6
templated ansible_host="{{ '10.0.0.' ~ (3 + 4) }}"
given
''')
        for module, device in [('tirv.cont.settings', 'address'), ('tirv.cont.clock', 'address'),
                               ('tirv.cont.settings_info', 'targets')]:
            with self.subTest(module=module):
                self.forget_calls()
                self.plan(dict(each=[row(status='sent' if 'clock' in module else 'ok', written='clock' in module)]))
                # tirvctl given relative to the playbook's folder.
                args = '\n'.join('        %s: %s' % item for item in self.common(tirvctl='tool/tirvctl').items())
                given = "'10.0.0.8'" if device == 'address' else "['10.0.0.8']"
                args += "\n        %s: \"{{ %s if inventory_hostname == 'given' else omit }}\"" % (device, given)
                play = self.write('play.yml', PLAY.format(module=module, args=args))
                rc, out, err = self.ansible('ansible-playbook', '-i', inventory, play)
                self.assertEqual(rc, 0, out + err)
                addresses = []
                for call in self.call_records():
                    argv = call['argv']
                    addresses += call['input'].split('\r\n')[1:-1] if call['input'] else argv[argv.index('--') + 1:]
                self.assertEqual(sorted(addresses), ['10.0.0.5', '10.0.0.6', '10.0.0.7', '10.0.0.8'])


class ScanInventory(AnsibleCase):
    DEVICES = [
        row('10.0.0.5'),
        row('10.0.0.6', ip_address='10.0.0.6', telemetry_port=6100, mac='{{ 7 * 7 }}'),
        row('10.0.1.9', ip_address='10.0.1.9', netmask='255.0.255.0', detail='same mac as 10.0.0.5'),
        row('10.0.0.7', 'bad-reply', 'reply does not decode: <1#2>', settings=False, success=False),
    ]

    def source(self, name='site.tirv.yml', **options):
        given = dict(plugin='tirv.cont.scan', targets='[10.0.0.0/23]', tirvctl=self.tool, reply_port=self.reply_port)
        given.update(options)
        return self.write(name, ''.join('%s: %s\n' % item for item in given.items()))

    def inventory(self, source):
        """ansible-inventory's list, with the values it marks unsafe as they are, and its messages."""
        rc, out, err = self.ansible('ansible-inventory', '-i', source, '--list')
        self.assertEqual(rc, 0, err)
        return json.loads(out, object_hook=lambda o: o.get('__ansible_unsafe', o)), ' '.join(err.split())

    def test_one_host_per_device_that_answered_with_its_settings_grouped_by_subnet(self):
        self.plan(dict(out=self.DEVICES))
        listed, err = self.inventory(self.source())
        hostvars = listed['_meta']['hostvars']
        self.assertEqual(sorted(hostvars), ['10.0.0.5', '10.0.0.6', '10.0.1.9'])
        device = row('10.0.0.6', ip_address='10.0.0.6', telemetry_port=6100, mac='{{ 7 * 7 }}')
        expected = dict((field, device[field]) for field in FIELDS)
        self.assertEqual(hostvars['10.0.0.6'], expected)
        self.assertIsInstance(hostvars['10.0.0.5']['h323_port'], int)
        self.assertEqual(sorted(listed['subnet_10_0_0_0_24']['hosts']), ['10.0.0.5', '10.0.0.6'])
        self.assertEqual(listed['subnet_invalid']['hosts'], ['10.0.1.9'])
        self.assertIn('10.0.0.7 left out: bad-reply: reply does not decode: <1#2>', err)
        self.assertIn('10.0.1.9: same mac as 10.0.0.5', err)
        self.assertEqual(self.calls()[0][7:], ['scan', '--', '10.0.0.0/23'])

    def test_a_device_text_is_never_templated(self):
        self.plan(dict(out=self.DEVICES))
        rc, out, err = self.ansible('ansible', '-i', self.source(), '10.0.0.6', '-c', 'local', '-m', 'debug',
                                    '-a', 'msg={{ mac }}')
        self.assertEqual(rc, 0, out + err)
        self.assertIn('"msg": "{{ 7 * 7 }}"', out)
        self.assertNotIn('49', out)

    def test_compose_groups_keyed_groups_and_a_prefix(self):
        self.plan(dict(out=self.DEVICES))
        source = self.source(prefix='tirv_', compose='{site_host: "\'gw-north\'", port_plus: tirv_telemetry_port + 1}',
                             groups='{moved: tirv_telemetry_port == 6100}',
                             keyed_groups='[{key: tirv_gateway, prefix: gw}]')
        listed, _ = self.inventory(source)
        hostvars = listed['_meta']['hostvars']
        self.assertEqual(hostvars['10.0.0.6']['tirv_mac'], '{{ 7 * 7 }}')
        self.assertNotIn('mac', hostvars['10.0.0.6'])
        self.assertEqual((hostvars['10.0.0.6']['site_host'], str(hostvars['10.0.0.6']['port_plus'])), ('gw-north', '6101'))
        self.assertEqual(listed['moved']['hosts'], ['10.0.0.6'])
        self.assertEqual(sorted(listed['gw_10_0_0_254']['hosts']), ['10.0.0.5', '10.0.0.6', '10.0.1.9'])

    def test_a_scan_file_instead_of_a_scan_and_a_relative_tirvctl(self):
        self.plan(dict(out=self.DEVICES))
        os.makedirs(self.path('scans'))
        with open(self.path('scans', 'north.json'), 'w') as f:
            json.dump(self.DEVICES, f)
        listed, _ = self.inventory(self.write('north.tirv.yml', 'plugin: tirv.cont.scan\nscan_file: scans/north.json\n'))
        self.assertEqual(sorted(listed['_meta']['hostvars']), ['10.0.0.5', '10.0.0.6', '10.0.1.9'])
        self.assertEqual(self.calls(), [])
        self.write('scans/bad.json', '[{"host": 5}]')
        listed, err = self.inventory(self.write('bad.tirv.yml', 'plugin: tirv.cont.scan\nscan_file: scans/bad.json\n'))
        self.assertIn('is no table of tirvctl --format json', err)
        # A relative tirvctl is the inventory file's neighbour, wherever Ansible runs.
        os.makedirs(self.path('inv'))
        shutil.copy(self.tool, self.path('inv', 'tirvctl'))
        shutil.copy(self.path('tool', 'plan.json'), self.path('inv', 'plan.json'))
        source = self.write('inv/site.tirv.yml', 'plugin: tirv.cont.scan\ntargets: [10.0.0.0/23]\ntirvctl: ./tirvctl\n'
                                                 'reply_port: %d\n' % self.reply_port)
        listed, err = self.inventory(source)
        self.assertEqual(len(listed['_meta']['hostvars']), 3, err)

    def test_the_scan_is_cached(self):
        self.plan(dict(out=self.DEVICES))
        source = self.source(cache='true', cache_plugin='ansible.builtin.jsonfile',
                             cache_connection=self.path('cache'), cache_timeout=600)
        for _ in range(2):
            listed, _ = self.inventory(source)
            self.assertEqual(len(listed['_meta']['hostvars']), 3)
        self.assertEqual(len(self.calls()), 1)

    def test_grouped_by_a_field(self):
        self.plan(dict(out=self.DEVICES))
        listed, _ = self.inventory(self.source(groups_by='telemetry_port'))
        self.assertEqual(sorted(listed['telemetry_port_6024']['hosts']), ['10.0.0.5', '10.0.1.9'])
        self.assertEqual(listed['telemetry_port_6100']['hosts'], ['10.0.0.6'])

    def test_sources_it_does_not_take_and_bad_options(self):
        self.plan(dict(out=self.DEVICES))
        cases = [
            ('another name', self.source('site.yml'), "site.yml as an inventory source"),
            ('unknown grouping', self.source(groups_by='colour'), 'colour'),
            ('no targets', self.source('empty.tirv.yml', targets='[]'), 'targets is empty'),
        ]
        for name, source, message in cases:
            with self.subTest(name):
                listed, err = self.inventory(source)
                self.assertIn(message, err)
                self.assertEqual(listed['_meta']['hostvars'], {})
        self.assertEqual(self.calls(), [])

    def test_tirvctl_failing_to_run_is_a_parse_error_with_its_message(self):
        self.plan(dict(out='', err="tirvctl: TARGET '10.0.0.0/7': too many addresses\n", rc=2))
        listed, err = self.inventory(self.source())
        self.assertIn("site.tirv.yml: tirvctl: TARGET '10.0.0.0/7': too many addresses", err)
        self.assertEqual(listed['_meta']['hostvars'], {})


class Documentation(AnsibleCase):
    def test_ansible_doc_shows_every_plugin_with_the_options_the_module_takes(self):
        for kind, name in [('module', 'settings'), ('module', 'settings_info'), ('module', 'clock'),
                           ('inventory', 'scan')]:
            with self.subTest(name=name):
                rc, out, err = self.ansible('ansible-doc', '-t', kind, '--json', 'tirv.cont.' + name)
                self.assertEqual(rc, 0, err)
                doc = json.loads(out)['tirv.cont.' + name]
                for block in ('doc', 'examples') + (('return',) if kind == 'module' else ()):
                    self.assertTrue(doc.get(block), block)
                examples = yaml.safe_load(doc['examples'])
                if kind == 'module':
                    self.assertTrue(all('tirv.cont.' + name in task for task in examples), examples)
                else:
                    self.assertEqual(examples['plugin'], 'tirv.cont.scan')
                if kind != 'module':
                    continue
                documented = set(doc['doc']['options'])
                # The module lists the options it takes when given one it does not.
                result = self.run_module(name, dict(address='x', targets=['x'], no_such_option=1))
                taken = re.search(r'Supported parameters include: (.*)\.', result['msg']).group(1)
                self.assertEqual(documented, set(taken.split(', ')) - {'no_such_option'})


if __name__ == '__main__':
    unittest.main()
