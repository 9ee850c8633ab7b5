# settings_info reads the host's own device when no targets are given.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.tirv.cont.plugins.action.settings import ActionModule as DeviceAction


class ActionModule(DeviceAction):
    _supports_diff = False
    DEVICE = 'targets'
