#!/usr/bin/python3
# Stands in for tirvctl: records its arguments, prints what plan.json (beside
# the copy a test makes of this file) says, and appends journal lines to the
# file of --journal. Call n takes the plan's n-th answer (the last one again
# once they run out).
import fcntl
import json
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'plan.json')) as f:
    plan = json.load(f)
with open(os.path.join(here, 'calls.jsonl'), 'a+') as calls:
    fcntl.flock(calls, fcntl.LOCK_EX)
    calls.seek(0)
    number = len(calls.readlines())
    start = time.time()
    calls.write(json.dumps({'argv': sys.argv[1:], 'start': start}) + '\n')
answers = plan['answers']
answer = answers[min(number, len(answers) - 1)]
time.sleep(answer.get('sleep', 0))
journal = [a.split('=', 1)[1] for a in sys.argv if a.startswith('--journal=')]
if journal and answer.get('journal'):
    new = not os.path.exists(journal[0]) or os.path.getsize(journal[0]) == 0
    with open(journal[0], 'ab') as f:
        if new:
            f.write(plan['journal_header'].encode('cp1251'))
        for line in answer['journal']:
            f.write(line.encode('cp1251'))
with open(os.path.join(here, 'ends.jsonl'), 'a') as ends:
    ends.write(json.dumps({'start': start, 'end': time.time()}) + '\n')
out = answer.get('out')
sys.stdout.write(out if isinstance(out, str) else json.dumps(out, indent=2) + '\n')
sys.stderr.write(answer.get('err', ''))
sys.exit(answer.get('rc', 0))
