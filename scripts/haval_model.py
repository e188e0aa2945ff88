#!/usr/bin/env python3
"""A small, independent HAVAL model (five passes, any output length, any first
padding byte), used to derive and check expected values for the HAVAL tests.

  python3 scripts/haval_model.py check        # both vector files
  python3 scripts/haval_model.py digest abc 0x80 128
  python3 scripts/haval_model.py long         # 2^29 + 64 zero bytes (about 10 min)

Constants come from pi computed here with integer arithmetic (Machin's formula).
"""
import struct
import sys
from pathlib import Path

MASK = 0xFFFFFFFF


def pi_words(n):
    """The first n 32-bit words of the fractional part of pi."""
    prec = 32 * (n + 4)
    one = 1 << prec

    def arctan_inv(x):
        total, term, k, sign = 0, one // x, 1, 1
        while term:
            total += sign * (term // k)
            term //= x * x
            k += 2
            sign = -sign
        return total

    frac = 16 * arctan_inv(5) - 4 * arctan_inv(239) - 3 * one
    words = []
    for _ in range(n):
        frac <<= 32
        words.append(frac >> prec)
        frac &= one - 1
    return words


PI = pi_words(136)  # 8 initial values, then 128 round constants


def rotr(x, n):
    return ((x >> n) | (x << (32 - n))) & MASK


# The boolean functions in their defining (unreduced) form, arguments x6..x0.
def f1(x6, x5, x4, x3, x2, x1, x0):
    return (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x1) ^ x0


def f2(x6, x5, x4, x3, x2, x1, x0):
    return ((x1 & x2 & x3) ^ (x2 & x4 & x5) ^ (x1 & x2) ^ (x1 & x4) ^ (x2 & x6) ^ (x3 & x5)
            ^ (x4 & x5) ^ (x0 & x2) ^ x0)


def f3(x6, x5, x4, x3, x2, x1, x0):
    return (x1 & x2 & x3) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x3) ^ x0


def f4(x6, x5, x4, x3, x2, x1, x0):
    return ((x1 & x2 & x3) ^ (x2 & x4 & x5) ^ (x3 & x4 & x6) ^ (x1 & x4) ^ (x2 & x6) ^ (x3 & x4)
            ^ (x3 & x5) ^ (x3 & x6) ^ (x4 & x5) ^ (x4 & x6) ^ (x0 & x4) ^ x0)


def f5(x6, x5, x4, x3, x2, x1, x0):
    return (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x1 & x2 & x3) ^ (x0 & x5) ^ x0


F = [f1, f2, f3, f4, f5]
# phi(5, i): which x_k goes to argument x6, x5, ..., x0 of F_i.
PHI = [(3, 4, 1, 0, 5, 2, 6), (6, 2, 1, 0, 3, 4, 5), (2, 6, 0, 4, 3, 1, 5),
       (1, 5, 3, 2, 0, 4, 6), (2, 5, 0, 6, 4, 3, 1)]
ORDER = [
    list(range(32)),
    [5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8, 30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27],
    [19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26, 31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2],
    [24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3, 22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17, 10, 16, 13],
    [27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10, 5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4, 1, 25, 15],
]


def compress(d, w):
    t = list(d)
    k = 8
    for p in range(5):
        for j in range(32):
            x = [t[(i - j) % 8] for i in range(7)]  # x[i] is register x_i of this step
            v = F[p](*(x[i] for i in PHI[p]))
            c = PI[k] if p else 0
            k += 1 if p else 0
            r = (7 - j) % 8
            t[r] = (rotr(v, 7) + rotr(t[r], 11) + w[ORDER[p][j]] + c) & MASK
    return [(a + b) & MASK for a, b in zip(d, t)]


def fold(d, bits):
    d = list(d)
    if bits == 128:
        for i, (m7, m6, m5, m4, r) in enumerate([
                (0x000000FF, 0xFF000000, 0x00FF0000, 0x0000FF00, 8),
                (0x0000FF00, 0x000000FF, 0xFF000000, 0x00FF0000, 16),
                (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 24),
                (0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, 0)]):
            t = (d[7] & m7) | (d[6] & m6) | (d[5] & m5) | (d[4] & m4)
            d[i] = (d[i] + (rotr(t, r) if r else t)) & MASK
    elif bits == 160:
        d[0] += rotr((d[7] & 0x3F) | (d[6] & (0x7F << 25)) | (d[5] & (0x3F << 19)), 19)
        d[1] += rotr((d[7] & (0x3F << 6)) | (d[6] & 0x3F) | (d[5] & (0x7F << 25)), 25)
        d[2] += (d[7] & (0x7F << 12)) | (d[6] & (0x3F << 6)) | (d[5] & 0x3F)
        d[3] += ((d[7] & (0x3F << 19)) | (d[6] & (0x7F << 12)) | (d[5] & (0x3F << 6))) >> 6
        d[4] += ((d[7] & (0x7F << 25)) | (d[6] & (0x3F << 19)) | (d[5] & (0x7F << 12))) >> 12
    elif bits == 192:
        d[0] += rotr((d[7] & 0x1F) | (d[6] & (0x3F << 26)), 26)
        d[1] += (d[7] & (0x1F << 5)) | (d[6] & 0x1F)
        d[2] += ((d[7] & (0x3F << 10)) | (d[6] & (0x1F << 5))) >> 5
        d[3] += ((d[7] & (0x1F << 16)) | (d[6] & (0x3F << 10))) >> 10
        d[4] += ((d[7] & (0x1F << 21)) | (d[6] & (0x1F << 16))) >> 16
        d[5] += ((d[7] & (0x3F << 26)) | (d[6] & (0x1F << 21))) >> 21
    elif bits == 224:
        for i, (s, m) in enumerate([(27, 0x1F), (22, 0x1F), (18, 0x0F), (13, 0x1F), (9, 0x0F), (4, 0x1F), (0, 0x0F)]):
            d[i] += (d[7] >> s) & m
    return [x & MASK for x in d]


def tail(msg_len, pad, bits, nbits):
    """Padding and closing field for a message of msg_len bytes."""
    n = (118 - (msg_len + 1)) % 128
    return (bytes([pad]) + bytes(n) + bytes([((bits & 3) << 6) | (5 << 3) | 1, (bits >> 2) & 0xFF])
            + struct.pack('<Q', nbits))


def finish(d, pad_blocks, bits):
    for i in range(0, len(pad_blocks), 128):
        d = compress(d, struct.unpack('<32I', pad_blocks[i:i + 128]))
    return b''.join(struct.pack('<I', x) for x in fold(d, bits))[:bits // 8].hex().upper()


def haval(msg, pad=0x01, bits=256):
    m = msg + tail(len(msg), pad, bits, 8 * len(msg))
    return finish(PI[:8], m, bits)


def read_cases(path):
    cases, cur = [], {}
    for line in path.read_text().splitlines() + ['']:
        line = line.strip()
        if not line:
            if cur:
                cases.append(cur)
            cur = {}
        elif not line.startswith('#'):
            k, v = line.split('=', 1)
            cur[k.strip()] = v.strip()
    for c in cases:
        m = c['message_ascii'].encode() if 'message_ascii' in c else bytes.fromhex(c.get('message', ''))
        yield m * int(c.get('repeat', '1')), c['digest']


def long_state(blocks):
    """Chaining words after `blocks` all-zero blocks, with an unrolled compression."""
    names = ['x6', 'x5', 'x4', 'x3', 'x2', 'x1', 'x0']
    src = ['def run(d, n):', ' for _ in range(n):', '  t0,t1,t2,t3,t4,t5,t6,t7 = d']
    k = 8
    for p in range(5):
        for j in range(32):
            x = ['t%d' % ((i - j) % 8) for i in range(7)]
            args = dict(zip(names, (x[i] for i in PHI[p])))
            r = (7 - j) % 8
            src.append('  v = F[%d](%s)' % (p, ', '.join(args[n] for n in names)))
            src.append('  t%d = (((v >> 7) | (v << 25)) + ((t%d >> 11) | (t%d << 21)) + %d) & 0xFFFFFFFF'
                       % (r, r, r, PI[k] if p else 0))
            k += 1 if p else 0
    src.append('  d = [(a + b) & 0xFFFFFFFF for a, b in zip(d, (t0,t1,t2,t3,t4,t5,t6,t7))]')
    src.append(' return d')
    env = {'F': F}
    exec('\n'.join(src), env)
    return env['run'](PI[:8], blocks)


def main(argv):
    here = Path(__file__).resolve().parent.parent
    vectors = here / 'tests' / 'vectors'
    if len(argv) > 1 and argv[1] == 'digest':
        print(haval(argv[2].encode(), int(argv[3], 0), int(argv[4])))
    elif len(argv) > 1 and argv[1] == 'long':
        total = (1 << 29) + 64
        d = long_state((1 << 29) // 128)
        for pad in (0x01, 0x80):
            print('pad 0x%02X:' % pad, finish(d, bytes(64) + tail(total, pad, 256, 8 * total), 256))
    else:
        # "check" (the default): every vector of both files must reproduce.
        failed = False
        for name, pad in (('haval256_5.txt', 0x01), ('haval256_5_quelda.txt', 0x80)):
            cases = list(read_cases(vectors / name))
            ok = sum(haval(m, pad) == dg for m, dg in cases)
            print('%s: %d of %d' % (name, ok, len(cases)))
            failed = failed or ok != len(cases) or not cases
        return 1 if failed else 0
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
