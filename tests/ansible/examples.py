#!/usr/bin/python3
# Writes the EXAMPLES of every module and plugin of the collection as files
# to run, their site's network 10.20.0.0/24 moved to a test's own and their
# files into its folder:
#   examples.py FOLDER NETWORK_PREFIX   (as 10.231.0)
# Each module's examples become FOLDER/<module>.yml, one play per task: a
# task that names its device runs once on localhost, any other on every host
# of the group devices (with connection local, site_host localhost). Each
# inventory source of the scan plugin becomes FOLDER/scan-<n>.tirv.yml (a
# second source shown commented out in the example counts as one). Prints
# the files' names, one a line.
import ast
import os
import re
import sys

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
PLUGINS = os.path.normpath(os.path.join(HERE, '..', '..', 'ansible', 'tirv', 'cont', 'plugins'))


def examples_of(path):
    """The EXAMPLES string of a plugin's source file."""
    with open(path) as f:
        tree = ast.parse(f.read())
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(getattr(t, 'id', None) == 'EXAMPLES' for t in node.targets):
            return node.value.value
    raise SystemExit('%s has no EXAMPLES' % path)


def moved(text, folder, prefix):
    text = text.replace('10.20.0.', prefix + '.')
    text = text.replace('/var/lib/tirv/', folder + '/')
    return text.replace('~/.cache/', folder + '/cache/')


def inventory_sources(text):
    """The example's sources: the text itself, and each one shown commented out."""
    sources = [text]
    commented = re.findall(r'((?:^# .*\n)+)', text, re.M)
    for block in commented:
        lines = [line[2:] for line in block.splitlines()]
        starts = [i for i, line in enumerate(lines) if line.startswith('plugin: ')]
        if starts:
            sources.append('\n'.join(lines[starts[0]:]) + '\n')
    return sources


def main():
    folder, prefix = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    written = []
    for name in sorted(os.listdir(os.path.join(PLUGINS, 'modules'))):
        if not name.endswith('.py') or name.startswith('_'):
            continue
        tasks = yaml.safe_load(moved(examples_of(os.path.join(PLUGINS, 'modules', name)), folder, prefix))
        plays = []
        for task in tasks:
            module = next(k for k in task if k.startswith('tirv.cont.'))
            named = isinstance(task[module], dict) and ('address' in task[module] or 'targets' in task[module])
            plays.append(dict(hosts='localhost' if named else 'devices', connection='local', gather_facts=False,
                              tasks=[task]))
        path = os.path.join(folder, name[:-3] + '.yml')
        with open(path, 'w') as f:
            yaml.safe_dump(plays, f, sort_keys=False)
        written.append(path)
    for n, text in enumerate(inventory_sources(examples_of(os.path.join(PLUGINS, 'inventory', 'scan.py'))), 1):
        path = os.path.join(folder, 'scan-%d.tirv.yml' % n)
        with open(path, 'w') as f:
            f.write(moved(text, folder, prefix))
        written.append(path)
    print('\n'.join(written))


if __name__ == '__main__':
    main()
