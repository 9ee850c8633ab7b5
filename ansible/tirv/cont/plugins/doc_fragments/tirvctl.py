# The options every module and the inventory plugin of the collection share:
# how tirvctl reaches the devices and how long it waits for the reply port.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r'''
options:
  port:
    description: The devices' command port, 1 to 65535.
    type: int
    default: 4000
  reply_port:
    description:
      - The local port the devices' replies arrive at (the device answers at port 4000 of the sender).
      - Every run against the same reply port and local address of one computer takes its turn, see
        I(lock_timeout).
    type: int
    default: 4000
  bind:
    description:
      - The local address of tirvctl's socket (tirvctl's C(--bind)), four decimal octets; all of the computer's
        addresses when not given.
      - Runs bound to different addresses of one computer run side by side; a run on all addresses waits for
        every other run of its reply port.
    type: str
    version_added: 1.9.0
  timeout:
    description: Milliseconds to wait for a reply, per attempt, 1 to 600000.
    type: int
    default: 300
  retries:
    description: Attempts after the first, 0 to 100.
    type: int
    default: 2
  tirvctl:
    description:
      - The tirvctl program. A name without C(/) is found on C(PATH); a path is taken as it is, a relative one
        relative to the playbook's folder (for the inventory plugin, the inventory file's).
    type: str
    default: tirvctl
  lock_timeout:
    description:
      - Seconds to wait for the reply port. Only one tirvctl at a time can read the replies at a reply port and
        local address of one computer, so runs of one computer (the forks of a play with C(connection=local),
        or the tasks delegated to one site host) take turns through a lock file in C(/run/lock) (an flock),
        served in the order they came; a run whose turn has not come after this many seconds fails and sends
        nothing.
      - The lock belongs to the reply port of the computer's network namespace, so runs in other network
        namespaces do not wait for each other.
    type: int
    default: 300
requirements:
  - tirvctl (package tirv-cont-ip) on the host that runs the module
'''

    # The modules': forks that meet at the lock share one tirvctl run.
    MODULES = r'''
options:
  jobs:
    description:
      - Module runs of one computer that wait for the same reply port combine. Each puts its request into a
        spool folder beside the lock (C(/run/lock/tirv-cont-net<namespace>-udp<port>.d), mode 0700, for
        a user other than root C(...-udp<port>.u<uid>.d)); the run that holds the lock waits while requests
        keep coming (see I(gather); at most 2 s), takes every request waiting there that shares its
        options, in the order they came (at most 4096), runs one tirvctl over all of them and hands each its
        own device's result. A device's result is the same whichever run served it.
      - This option is tirvctl's C(--jobs) for that run, the devices written at once, 1 to 65536.
    type: int
    default: 32
    version_added: 1.9.0
  gather:
    description:
      - How many module runs the run that holds the lock waits for before it runs tirvctl, so that a task's
        forks combine into one run rather than a first run of one. It waits until that many requests wait, or
        until none came for 300 ms, at most 2 s. The action plugin gives the play's forks (at most the hosts
        of its batch); 0 waits only while requests keep coming (until none came for 50 ms).
    type: int
    default: 0
    version_added: 1.9.0
'''

    # The device of a module that an action plugin finds by the host.
    DEVICE = r'''
options:
  address:
    description:
      - The device's address (or host name).
      - The action plugin gives the host's C(ansible_host), else its inventory name, when a task does not name
        it; with C(delegate_to) still the device's host's, not the site host's. The module itself needs it.
    type: str
'''
