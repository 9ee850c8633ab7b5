#!/usr/bin/python3
# Stands in for tirvctl: records its arguments (and the file apply reads),
# prints what plan.json (beside the copy a test makes of this file) says.
# Call n takes the plan's n-th answer (the last one again once they run out).
# An answer's "each" is a list of rows printed for every device of the run
# (the hosts of apply's file, the targets after "--"), each with that
# device's host.
import csv
import fcntl
import json
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'plan.json')) as f:
    plan = json.load(f)
args = sys.argv[1:]
given = None
hosts = args[args.index('--') + 1:] if '--' in args else []
if 'apply' in args:
    # tirvctl reads the bytes of its files as Windows-1251.
    with open(args[args.index('apply') + 1], newline='', encoding='cp1251') as f:
        given = f.read()
    hosts = [r['host'] for r in csv.DictReader(given.splitlines())]
with open(os.path.join(here, 'calls.jsonl'), 'a+') as calls:
    fcntl.flock(calls, fcntl.LOCK_EX)
    calls.seek(0)
    number = len(calls.readlines())
    start = time.time()
    calls.write(json.dumps({'argv': args, 'start': start, 'input': given, 'pid': os.getpid()}) + '\n')
answers = plan['answers']
answer = answers[min(number, len(answers) - 1)]
time.sleep(answer.get('sleep', 0))
with open(os.path.join(here, 'ends.jsonl'), 'a') as ends:
    ends.write(json.dumps({'start': start, 'end': time.time()}) + '\n')
out = answer.get('out')
if 'each' in answer:
    out = [dict(row, host=host) for host in hosts for row in answer['each']]
sys.stdout.write(out if isinstance(out, str) else json.dumps(out, indent=2) + '\n')
sys.stderr.write(answer.get('err', ''))
sys.exit(answer.get('rc', 0))
