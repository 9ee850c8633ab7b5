# Runs one file of the collection's tests with Debian's Ansible; exit status
# 77 (ctest's skip) with the reason when Ansible is not installed.
import importlib.util
import shutil
import sys
import unittest

if importlib.util.find_spec('ansible') is None or shutil.which('ansible-playbook') is None:
    print('skipped: the Ansible tests need ansible-core (scripts/packages.txt installs it)')
    sys.exit(77)
tests = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1])
sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(tests).wasSuccessful() else 1)
