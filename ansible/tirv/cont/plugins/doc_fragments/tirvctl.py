# The options every module and the inventory plugin of the collection share:
# how tirvctl reaches the devices and how long it waits for the reply port.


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
      - Every run against the same reply port of one computer takes its turn, see I(lock_timeout).
    type: int
    default: 4000
  timeout:
    description: Milliseconds to wait for a reply, per attempt, 1 to 600000.
    type: int
    default: 300
  retries:
    description: Attempts after the first, 0 to 100.
    type: int
    default: 2
  tirvctl:
    description: The tirvctl program, a path or a name found on C(PATH).
    type: path
    default: tirvctl
  lock_timeout:
    description:
      - Seconds to wait for the reply port. Only one tirvctl at a time can bind a reply port of a computer, so
        runs of one computer (the forks of a play with C(connection=local), or the tasks delegated to one site
        host) take turns through a lock file in C(/run/lock) (an flock); a run that waits longer fails.
      - The lock belongs to the reply port of the computer's network stack, so runs in other network
        namespaces do not wait for each other.
    type: int
    default: 300
requirements:
  - tirvctl (package tirv-cont-ip) on the host that runs the module
'''

    # The device of a module that an action plugin finds by the host.
    DEVICE = r'''
options:
  address:
    description:
      - The device's address (or host name).
      - When not given, the host's C(ansible_host), else its inventory name; with C(delegate_to) still the
        device's host's, not the site host's.
    type: str
'''
