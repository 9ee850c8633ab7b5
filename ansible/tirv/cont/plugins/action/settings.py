# Runs the module of the same name with its device filled in: the host's
# ansible_host, else its inventory name. With delegate_to the module runs on
# the site host, and the device is still the host's own. A relative tirvctl
# path is taken relative to the playbook's folder. It tells the module how many
# forks of the task may meet at the reply port's lock.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os

from ansible import context
from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):
    _supports_check_mode = True
    _supports_diff = True
    # The module's option that names the device.
    DEVICE = 'address'

    def run(self, tmp=None, task_vars=None):
        task_vars = task_vars or {}
        result = super(ActionModule, self).run(tmp, task_vars)
        args = dict(self._task.args)
        if args.get(self.DEVICE) in (None, '', []):
            # The host's own variables: with delegate_to, task_vars' ansible_host
            # may be the site host's.
            name = task_vars.get('inventory_hostname')
            own = task_vars.get('hostvars', {}).get(name, {})
            device = self._templar.template(own.get('ansible_host') or name)
            args[self.DEVICE] = [device] if self.DEVICE == 'targets' else device
        if args.get('gather') is None:
            # The forks of this task that may meet at the lock: a holder waits for them before it runs tirvctl.
            hosts = len(task_vars.get('ansible_play_batch') or [])
            args['gather'] = max(1, min(context.CLIARGS.get('forks') or 1, hosts or 1))
        tool = args.get('tirvctl')
        if isinstance(tool, str) and os.sep in tool and not os.path.isabs(os.path.expanduser(tool)):
            args['tirvctl'] = os.path.join(self._loader.get_basedir(), tool)
        result.update(self._execute_module(module_args=args, task_vars=task_vars))
        return result
