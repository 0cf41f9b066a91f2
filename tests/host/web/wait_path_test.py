#!/usr/bin/python3
"""The web build's wait-path finder (src/host/web/web_host_wait_path.py) on small modules: which
functions it counts on the path to the wait import, and that its check fails a module that
left one of them uninstrumented."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'src', 'host', 'web', 'web_host_wait_path.py')
sys.path.insert(0, os.path.dirname(TOOL))
import web_host_wait_path as wait_path  # noqa: E402

# Table index 1 $sleeper (called only through invoke_), 2 $virtual_sleep (in a vtable in the
# data), 3 $unrelated.
MODULE = r'''(module
 (type $i32_=>_none (func (param i32)))
 (type $i32_i32_=>_none (func (param i32 i32)))
 (import "a" "a" (func $qv_web_wait (param f64)))
 (import "a" "b" (func $invoke_vi (param i32 i32)))
 (global $state (mut i32) (i32.const 0))
 (table $0 4 4 funcref)
 (elem (i32.const 1) $sleeper $virtual_sleep $unrelated)
 (data (i32.const 1024) "\00\00\00\00\02\00\00\00")
 (func $sleeper (param $0 i32)
  (call $qv_web_wait (f64.const 1))
 )
 (func $virtual_sleep (param $0 i32) (param $1 i32)
  (call $sleeper (local.get $0))
 )
 (func $unrelated (param $0 i32) (param $1 i32)
  (nop)
 )
 (func $calls_sleeper (param $0 i32)
  (call $sleeper (local.get $0))
 )
 (func $invokes_sleeper (param $0 i32)
  (call $invoke_vi (i32.const 1) (local.get $0))
 )
 (func $invokes_unrelated_number (param $0 i32)
  (call $invoke_vi (i32.const 3) (local.get $0))
 )
 (func $virtual_call (param $0 i32)
  (call_indirect (type $i32_i32_=>_none) (local.get $0) (local.get $0)
   (i32.load offset=4 (i32.load (local.get $0))))
 )
 (func $pointer_call_one_arg (param $0 i32)
  (call_indirect (type $i32_=>_none) (local.get $0) (local.get $0))
 )
 (func $counts_with_the_number_one (param $0 i32) (result i32)
  (i32.add (local.get $0) (i32.const 1))
 )
 (func $leaf (param $0 i32)
  (drop (local.get $0))
 )
 EXTRA
)'''
# Storing $sleeper's index takes its address: a call through a pointer may reach it.
STORES_SLEEPER = '(func $stores_sleeper (param $0 i32) (i32.store (local.get $0) (i32.const 1)))'


def module(extra=''):
    return MODULE.replace('EXTRA', extra)


class WaitPathTest(unittest.TestCase):
    def path(self, text):
        with tempfile.NamedTemporaryFile('w', suffix='.wat', delete=False) as f:
            f.write(text)
        try:
            m = wait_path.Module(f.name)
            return {wait_path.unescape(n) for n in m.wait_path()}
        finally:
            os.unlink(f.name)

    def test_functions_on_the_path(self):
        cases = [  # (module, function, on the path)
            (module(), 'sleeper', True),
            (module(), 'calls_sleeper', True),
            (module(), 'invokes_sleeper', True),            # invoke_'s callee is the constant
            (module(), 'virtual_sleep', True),
            (module(), 'virtual_call', True),               # a vtable in the data holds virtual_sleep
            (module(), 'invokes_unrelated_number', False),
            (module(), 'unrelated', False),
            (module(), 'leaf', False),
            (module(), 'counts_with_the_number_one', False),
            (module(), 'pointer_call_one_arg', False),      # sleeper's address is never taken
            (module(STORES_SLEEPER), 'pointer_call_one_arg', True),
            (module(STORES_SLEEPER), 'stores_sleeper', False),
        ]
        for text, name, expected in cases:
            with self.subTest(function=name, stores_sleeper=STORES_SLEEPER in text):
                self.assertEqual(name in self.path(text), expected)

    def run_tool(self, *args):
        return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)

    def test_list_names_the_functions_off_the_path(self):
        with tempfile.TemporaryDirectory() as d:
            wat, out = os.path.join(d, 'm.wat'), os.path.join(d, 'plain.txt')
            with open(wat, 'w') as f:
                f.write(module())
            r = self.run_tool('list', wat, out)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out) as f:
                plain = set(f.read().split())
        self.assertEqual(plain, {'unrelated', 'invokes_unrelated_number', 'pointer_call_one_arg', 'counts_with_the_number_one',
                                 'leaf'})

    def test_list_leaves_out_a_name_whose_brackets_do_not_pair(self):
        # Asyncify would join it with the names after it (an operator< of a template): its
        # function stays instrumented, the others are listed as ever.
        with tempfile.TemporaryDirectory() as d:
            wat, out = os.path.join(d, 'm.wat'), os.path.join(d, 'plain.txt')
            with open(wat, 'w') as f:
                f.write(module('(func $operator<<char> (param $0 i32) (nop))'))
            r = self.run_tool('list', wat, out)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out) as f:
                plain = set(f.read().split())
        self.assertEqual(plain, {'unrelated', 'invokes_unrelated_number', 'pointer_call_one_arg', 'counts_with_the_number_one',
                                 'leaf'})

    def test_check_fails_a_module_that_left_a_function_on_the_path_plain(self):
        stop = '(func $asyncify_stop_unwind (global.set $state (i32.const 0)))'
        reads = '(drop (global.get $state))'
        instrumented = module(stop)
        for name in ('sleeper', 'virtual_sleep', 'calls_sleeper', 'invokes_sleeper', 'virtual_call'):
            head = f'(func ${name} (param $0 i32)' if name != 'virtual_sleep' else '(func $virtual_sleep (param $0 i32) (param $1 i32)'
            instrumented = instrumented.replace(head, head + '\n  ' + reads, 1)
        one_left = instrumented.replace('(func $virtual_call (param $0 i32)\n  ' + reads, '(func $virtual_call (param $0 i32)')
        with tempfile.TemporaryDirectory() as d:
            plain = os.path.join(d, 'plain.txt')
            with open(plain, 'w') as f:
                f.write('unrelated\nleaf\n')
            for text, ok in ((instrumented, True), (one_left, False)):
                wat = os.path.join(d, 'm.wat')
                with open(wat, 'w') as f:
                    f.write(text)
                with self.subTest(all_instrumented=ok):
                    r = self.run_tool('check', wat, plain)
                    self.assertEqual(r.returncode == 0, ok, r.stdout + r.stderr)
                    if not ok:
                        self.assertIn('not instrumented: virtual_call', r.stderr)


if __name__ == '__main__':
    unittest.main()
