# The clock's device is the host's, as for tirv.cont.settings.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.tirv.cont.plugins.action.settings import ActionModule  # noqa: F401
