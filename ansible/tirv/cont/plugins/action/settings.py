# Runs the module of the same name with address filled in: the host's
# ansible_host, else its inventory name. With delegate_to the module runs on
# the site host, and the address is still the device's.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):
    _supports_check_mode = True
    _supports_diff = True

    def run(self, tmp=None, task_vars=None):
        task_vars = task_vars or {}
        result = super(ActionModule, self).run(tmp, task_vars)
        args = dict(self._task.args)
        if args.get('address') in (None, ''):
            # The host's own variables: with delegate_to, task_vars' ansible_host
            # may be the site host's.
            name = task_vars.get('inventory_hostname')
            own = task_vars.get('hostvars', {}).get(name, {})
            args['address'] = self._templar.template(own.get('ansible_host') or name)
        result.update(self._execute_module(module_args=args, task_vars=task_vars))
        return result
