#!/usr/bin/python3
"""The web host's wait path: the functions of the linked page module that can be on the
stack while the program waits in qv_web_wait, the one import that suspends it. Only these
need Asyncify's instrumentation; everything else runs as plain WebAssembly.

It reads the module's text (wasm-dis of a build that keeps the function names) and walks
the call graph backwards from the wait import. A function is on the path when it calls one
that is:
  - directly, or through an exception-handling invoke_ wrapper whose first argument (the
    table index of the function it calls) is a constant;
  - through a function pointer (a virtual call, a std::function, an invoke_ with a computed
    index): any function of the call's signature whose address the program takes, that is
    whose table index is a constant in the code (other than an invoke_'s callee or an
    operand of arithmetic) or a 32-bit word of the data (vtables, tables of handlers).
Every uncertainty counts a function in, so the path may hold too many functions, never too
few; `check` proves that a linked module instrumented all of it.

Usage:
  web_host_wait_path.py list MODULE.wat OUT.txt
      writes the names of the functions off the path, one a line, for
      -sASYNCIFY_REMOVE=@OUT.txt (a name Asyncify cannot match only leaves its function
      instrumented, so the list can never leave a function on the path plain)
  web_host_wait_path.py check MODULE.wat LIST.txt
      checks a module linked with that list: every function on its own wait path was
      instrumented and is not in the list; exits 1 naming any that is not
"""
import re
import sys

WAIT = 'qv_web_wait'
TOKEN = re.compile(r'\(|\)|"(?:[^"\\]|\\.)*"|[^\s()]+')
INVOKE = re.compile(r'^\$(?:legalimport\$|legalfunc\$)?invoke_([vijfd])([ijfd]*)$')
CODE = {'i': 'i32', 'j': 'i64', 'f': 'f32', 'd': 'f64'}
# Operators whose i32.const operands are numbers, never a function's address.
NUMERIC = re.compile(r'^i(32|64)\.(add|sub|mul|div_[su]|rem_[su]|and|or|xor|shl|shr_[su]|rotl|rotr|eq|ne|[lg][te]_[su]'
                     r'|eqz|load\S*)$|^(address|br_table|memory\.\S+)$')


def tokens(text):
    """The module as nested lists of atoms."""
    stack = [[]]
    for m in TOKEN.finditer(text):
        t = m.group()
        if t == '(':
            stack.append([])
        elif t == ')':
            node = stack.pop()
            stack[-1].append(node)
        else:
            stack[-1].append(t)
    if len(stack) != 1:
        sys.exit('web_host_wait_path.py: unbalanced module text')
    return stack[0]


def data_bytes(text):
    """The bytes of a wat string (with its quotes)."""
    out = bytearray()
    simple = {'t': 9, 'n': 10, 'r': 13, "'": 39, '"': 34, '\\': 92}
    i, text = 0, text[1:-1]
    while i < len(text):
        c = text[i]
        if c != '\\':
            out += c.encode()
            i += 1
        elif text[i + 1] in simple:
            out.append(simple[text[i + 1]])
            i += 2
        else:
            out.append(int(text[i + 1:i + 3], 16))
            i += 3
    return bytes(out)


def signature(items):
    """(params, results) of a func's or a type's header items: ('i32,i64', 'i32')."""
    params, results = [], []
    for it in items:
        if isinstance(it, list) and it and it[0] == 'param':
            params += [t for t in it[1:] if not t.startswith('$')]
        elif isinstance(it, list) and it and it[0] == 'result':
            results += it[1:]
    return ','.join(params), ','.join(results)


def unescape(name):
    return re.sub(r'\\([0-9a-f]{2})', lambda m: chr(int(m.group(1), 16)), name[1:])


class Module:
    def __init__(self, path):
        with open(path) as f:
            top = tokens(f.read())
        if not top or top[0][0] != 'module':
            sys.exit(f'web_host_wait_path.py: {path} is not a module text')
        self.types, self.sigs, self.table, self.data = {}, {}, {}, {}
        self.imports, self.funcs = set(), {}
        for item in top[0][1:]:
            if not isinstance(item, list):
                continue
            kind = item[0]
            if kind == 'type':
                self.types[item[1]] = signature(item[2][1:])
            elif kind == 'import' and isinstance(item[3], list) and item[3][0] == 'func':
                name = item[3][1]
                self.imports.add(name)
                self.sigs[name] = signature(item[3][2:])
            elif kind == 'func':
                name = item[1]
                self.sigs[name] = signature(item[2:])
                self.funcs[name] = item[2:]
            elif kind == 'elem':
                offset = [x for x in item if isinstance(x, list) and x[0] == 'i32.const']
                base = int(offset[0][1])
                names = [x for x in item[1:] if isinstance(x, str) and x.startswith('$')]
                if isinstance(item[1], str) and item[1].startswith('$') and not isinstance(item[2], list):
                    names = names[1:]  # a named segment
                for k, name in enumerate(names):
                    self.table[base + k] = name
            elif kind == 'data':
                offset = [x for x in item if isinstance(x, list) and x[0] == 'i32.const']
                strings = [x for x in item if isinstance(x, str) and x.startswith('"')]
                if offset:
                    self.data[int(offset[0][1])] = b''.join(data_bytes(s) for s in strings)
        self.words = {}
        for base, data in self.data.items():
            for k in range((-base) % 4, len(data) - 3, 4):
                self.words[base + k] = int.from_bytes(data[k:k + 4], 'little')
        self.scan()

    def scan(self):
        self.direct = {f: set() for f in self.funcs}
        self.pointers = {f: set() for f in self.funcs}  # signature
        self.instrumented = set()
        self.forwards = {}  # an invoke_ wrapper in the module: the functions it is asked to call
        # Asyncify's state: the global that asyncify_stop_unwind clears (in an
        # instrumented module); instrumented functions read it after their calls.
        state = None
        for item in self.funcs.get('$asyncify_stop_unwind', []):
            if isinstance(item, list) and item[0] == 'global.set':
                state = item[1]
                break
        constants = set()
        for name, body in self.funcs.items():
            def walk(node, parent):
                head = node[0] if node and isinstance(node[0], str) else ''
                if head == 'i32.const':
                    if not NUMERIC.match(parent):
                        constants.add(int(node[1]))
                    return
                if head == 'global.get' and node[1] == state and not name.startswith('$asyncify_'):
                    self.instrumented.add(name)
                args = [x for x in node[1:] if isinstance(x, list)]
                if head == 'call':
                    callee = node[1]
                    inv = INVOKE.match(callee)
                    if inv and args:
                        # An invoke_ wrapper: the call goes where its first argument says.
                        sig = (','.join(CODE[c] for c in inv.group(2)), '' if inv.group(1) == 'v' else CODE[inv.group(1)])
                        target = self.target(name, args[0], sig)
                        if callee in self.funcs:
                            # A wrapper in the module (legalfunc$) is on the stack between them.
                            self.direct[name].add(callee)
                            self.forwards.setdefault(callee, set()).add(target)
                        args = args[1:]
                    else:
                        self.direct[name].add(callee)
                elif head == 'call_indirect':
                    t = [x for x in node[1:] if isinstance(x, list) and x[0] == 'type']
                    self.target(name, args[-1], self.types[t[0][1]])
                    args = args[:-1]
                if re.match(r'^[if](32|64)\.store', head) and len(args) == 2:
                    walk(args[0], 'address')
                    walk(args[1], '')
                    return
                for a in args:
                    walk(a, head)
            for item in body:
                if isinstance(item, list) and item[0] not in ('param', 'result', 'local'):
                    walk(item, '')
        self.taken = {self.table[k] for k in set(self.table) & (constants | set(self.words.values()))}
        for wrapper, targets in self.forwards.items():
            self.direct[wrapper] |= targets - {None}

    def target(self, caller, callee, sig):
        """Notes where the indirect call with callee expression `callee` can go: the function
        when it is a constant (also returned), else any function of its signature."""
        if callee[0] == 'i32.const':
            target = self.table.get(int(callee[1]), '?')
            self.direct[caller].add(target)
            return target
        self.pointers[caller].add(sig)
        self.calls_in(caller, callee)
        return None

    def calls_in(self, caller, node):
        """The callee expression itself may call something."""
        walk_calls = [node]
        while walk_calls:
            n = walk_calls.pop()
            if n and n[0] == 'call':
                self.direct[caller].add(n[1])
            walk_calls += [x for x in n[1:] if isinstance(x, list)]

    def wait_path(self):
        wait = '$' + WAIT
        if wait not in self.sigs:
            sys.exit(f'web_host_wait_path.py: the module has no {WAIT} import')
        on = {wait}
        changed = True
        while changed:
            changed = False
            taken_sigs = {self.sigs[f] for f in on if f in self.taken}
            for f in self.direct:
                if f in on:
                    continue
                if self.direct[f] & on or self.pointers[f] & taken_sigs:
                    on.add(f)
                    changed = True
        return on


def paired(name):
    """Whether every kind of bracket in name opens as often as it closes."""
    return all(name.count(a) == name.count(b) for a, b in ('()', '<>', '[]', '{}'))


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ('-h', '--help'):
        print(__doc__.strip())
        return
    if len(sys.argv) != 4 or sys.argv[1] not in ('list', 'check'):
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    mode, wat, listed = sys.argv[1:]
    m = Module(wat)
    on = m.wait_path()
    functions = sorted(f for f in on if f not in m.imports)
    if mode == 'list':
        # Asyncify is told the others: a name it cannot match leaves its function instrumented,
        # which costs a little speed and is never wrong. emcc reads '.' in a name as a space,
        # '#' as '&' and '?' as ',', and Asyncify takes '*' for a wildcard that its matching
        # gets wrong: such names are left out (their functions instrumented when they call
        # anything that may wait).
        # Asyncify splits its list at commas and joins the pieces again until their brackets
        # pair up, so a name whose brackets do not (an operator< or operator> of a template)
        # would swallow the names after it: left out too.
        # The dynCall trampolines that the invoke_ wrappers call back through stay
        # instrumented too: whether one is on the path turns on which table indexes happen
        # to appear as constants, which the instrumentation itself changes.
        others = sorted(n for n in (unescape(f) for f in m.funcs if f not in on)
                        if not re.search(r'[.#?*]', n) and paired(n) and
                        not n.startswith(('asyncify_', 'dynCall_', 'legalstub$dynCall_')))
        with open(listed, 'w') as f:
            for name in others:
                f.write(name + '\n')
        print(f'web_host_wait_path.py: {len(functions)} of {len(m.funcs)} functions can be on the stack at '
              f'the wait; wrote the names of the other {len(others)} to {listed}')
        return
    with open(listed) as f:
        wanted = {line.rstrip('\n') for line in f if line.strip()}
    missing = [f for f in functions if f not in m.instrumented or unescape(f) in wanted]
    if missing:
        for name in missing:
            print(f'web_host_wait_path.py: on the wait path but not instrumented: {unescape(name)}', file=sys.stderr)
        sys.exit(1)
    print(f'web_host_wait_path.py: all {len(functions)} functions on the wait path of {wat} are instrumented '
          f'({len(m.instrumented)} instrumented in all)')


if __name__ == '__main__':
    main()
