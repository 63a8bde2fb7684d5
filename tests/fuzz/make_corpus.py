#!/usr/bin/env python3
"""Writes the seed corpus of the gateway fuzzers: tests/fuzz/corpus/<function>/.

Each seed is one call in the byte layout gateway_fuzzer.cpp reads:
  byte 0  number of inputs (mod 10)     byte 1  number of outputs (mod 4)
  per input: a kind byte and a size byte, then, for each input that is a full
  real double, one value byte per element (see readValue in the harness).
Kind byte: bits 0-2 class (6 = double, 0 single, 1 int32, 2 logical, 3 char,
4 cell, 5 struct), bit 3 complex, bit 4 sparse, bits 5-7 shape (0 the shape
the position asks for, 1 no rows, 2 one column, 3 4-by-3, 4 rows and columns
from the size byte's low and high nibble, 5 a row count past 2^31-1 reported
without data, 6 3-by-4 or 3-by-5, 7 more than two dimensions: with the size
byte's top bits 0 or 1, a pose position's 4-by-4-by-K stack (K the low three
bits), points N-by-3-by-K (N - 1 in bits 3-5), a source 1-by-1-by-K; top
bits 2 a 4-by-2-by-2 array, 3 a 4-by-4-by-1-by-(1 + K mod 3) array).

Run it from anywhere; it rewrites the corpus folders.
"""
import os
import shutil

DOUBLE, SINGLE, INT32, LOGICAL, CHAR, CELL, STRUCT = 6, 0, 1, 2, 3, 4, 5
COMPLEX, SPARSE = 8, 16
ASKED, NO_ROWS, ONE_COLUMN, FOUR_BY_THREE, NIBBLES, HUGE, THREE_BY_FOUR, MORE_DIMENSIONS = range(8)
FOUR_BY_TWO_BY_TWO, FOUR_BY_FOUR_BY_ONE_BY_TWO = 0x80, 0xC1

# Value bytes (readValue): table entries, or a small coordinate (b - 128) / 8.
ZERO, ONE, NAN, INF, NEG_INF, SUBNORMAL, HUGE_VALUE, TINY = 0, 2, 4, 5, 6, 7, 10, 12


def coord(x):
    """The value byte of a coordinate x, a multiple of 1/8 in [-2.5, 15.8]."""
    b = int(round(x * 8)) + 128
    assert 16 <= b < 255
    return b


def raw(bits):
    """The value bytes of the double with these bits (255, then 8 bytes)."""
    return [255] + list(bits.to_bytes(8, "little"))


# NaNs with the bits of the stand-in host's fill of new arrays (a signalling
# NaN) and of a quiet NaN with a payload: inputs holding them must come out
# as results, never be taken for an unwritten element.
FILL_BITS = raw(0x7FF4DEAD0000BEEF)
QUIET_PAYLOAD = raw(0x7FF8DEAD0000BEEF)


def kind(cls=DOUBLE, shape=ASKED, flags=0):
    return cls | flags | (shape << 5)


def identity(tx=0.0, ty=0.0, tz=0.0):
    """Column-major 4-by-4 identity with a translation, as value bytes."""
    m = [coord(0.0)] * 16
    for i in (0, 5, 10, 15):
        m[i] = coord(1.0)
    m[12], m[13], m[14] = coord(tx), coord(ty), coord(tz)
    return m


def points(*rows):
    """Column-major N-by-3 value bytes."""
    return [coord(p[c]) for c in range(3) for p in rows]


def call(nlhs, inputs):
    """inputs: (kind byte, size byte, value bytes) triples."""
    data = bytearray([len(inputs), nlhs])
    for k, size, _ in inputs:
        data += bytes([k, size])
    for _, _, values in inputs:
        data += bytes(values)
    return bytes(data)


def pose(values):
    return (kind(), 0, values)


def scalar(x):
    return (kind(), 0, [coord(x)])


def stack(*poses):
    """A 4-by-4-by-K stack of these poses' value bytes."""
    return (kind(shape=MORE_DIMENSIONS), len(poses), [b for p in poses for b in p])


def seeds_corbisk():
    two = points((1, 2, 3), (-7, 0, 2))
    shift = identity(3, 4, 0)
    yield "valid_two_outputs", call(2, [(kind(), 2, two), pose(identity()), pose(shift)])
    yield "valid_one_output", call(1, [(kind(), 2, two), pose(identity()), pose(shift)])
    yield "valid_no_output", call(0, [(kind(), 2, two), pose(identity()), pose(shift)])
    many = [coord(((i * 7) % 37) / 8.0) for i in range(3 * 19)]
    yield "valid_19_points_specials", call(2, [(kind(), 19, many[:-4] + [NAN, INF, SUBNORMAL, HUGE_VALUE]),
                                              pose(identity(1, 0, 0)),
                                              pose(identity()[:12] + [NAN, TINY, NEG_INF, ONE])])
    yield "valid_fill_bits_in_inputs", call(2, [(kind(), 2, [coord(1)] + FILL_BITS + QUIET_PAYLOAD
                                                 + [coord(0), coord(3), coord(2)]),
                                                pose(identity()), pose(identity()[:12] + FILL_BITS
                                                                       + [ZERO, ZERO, ONE])])
    yield "empty_points", call(2, [(kind(shape=NO_ROWS), 3, []), pose(identity()), pose(shift)])
    yield "huge_row_count", call(2, [(kind(shape=HUGE), 0x10, []), pose(identity()), pose(shift)])
    yield "pose_four_by_three", call(2, [(kind(), 1, points((1, 2, 3))),
                                        (kind(shape=FOUR_BY_THREE), 0, [ONE] * 12), pose(shift)])
    yield "points_one_column", call(2, [(kind(shape=ONE_COLUMN), 4, [ONE] * 4), pose(identity()), pose(shift)])
    yield "complex_points", call(2, [(kind(flags=COMPLEX), 1, []), pose(identity()), pose(shift)])
    yield "sparse_pose", call(2, [(kind(), 1, points((1, 2, 3))), (kind(flags=SPARSE), 0, []), pose(shift)])
    yield "single_pose", call(1, [(kind(), 1, points((1, 2, 3))), pose(identity()), (kind(SINGLE), 0, [])])
    yield "three_outputs", call(3, [(kind(), 1, points((1, 2, 3))), pose(identity()), pose(shift)])
    yield "no_inputs", call(1, [])
    yield "nine_inputs", call(1, [(kind(CELL), 0, [])] * 9)
    poses = [identity(0, 0, 0), identity(1, 0, 0), identity(0, 2, 0)]
    yield "stack_a", call(2, [(kind(), 2, two), stack(*poses), pose(shift)])
    yield "stack_b_mean_only", call(1, [(kind(), 2, two), pose(shift), stack(*poses[:2])])
    yield "stacks_both", call(2, [(kind(), 2, two), stack(*poses), stack(shift, shift, identity())])
    yield "stack_of_none", call(2, [(kind(), 2, two), stack(), pose(shift)])
    yield "stack_counts_differ", call(2, [(kind(), 2, two), stack(*poses), stack(*poses[:2])])
    yield "pose_four_by_two_by_two", call(1, [(kind(), 2, two),
                                             (kind(shape=MORE_DIMENSIONS), FOUR_BY_TWO_BY_TWO, identity()),
                                             pose(shift)])
    yield "pose_four_by_four_by_one_by_two", call(1, [(kind(), 2, two), pose(shift),
                                                     (kind(shape=MORE_DIMENSIONS), FOUR_BY_FOUR_BY_ONE_BY_TWO,
                                                      identity() + shift)])
    yield "points_n_by_3_by_2", call(2, [(kind(shape=MORE_DIMENSIONS), (1 << 3) | 2, two + two),
                                        pose(identity()), pose(shift)])


def seeds_skelvane():
    plane = identity()
    a = identity()
    b = identity(1, 0, 0)
    two = points((1, 1, 5), (1, 1, 5))
    src = [scalar(0), scalar(0), scalar(10)]
    yield "valid_two_outputs", call(2, [(kind(), 2, two), pose(a), pose(b), pose(plane)] + src)
    yield "valid_one_output", call(1, [(kind(), 2, two), pose(a), pose(b), pose(plane)] + src)
    yield "valid_no_output", call(0, [(kind(), 2, two), pose(a), pose(b), pose(plane)] + src)
    many = [coord(((i * 5) % 29) / 4.0 - 2) for i in range(3 * 17)]
    yield "valid_17_points_degenerate", call(2, [(kind(), 17, many[:-3] + [NAN, INF, SUBNORMAL]),
                                                pose(a), pose(identity(1, 1, -5)), pose(plane)] + src)
    yield "valid_fill_bits_in_inputs", call(2, [(kind(), 2, [coord(1)] + FILL_BITS + QUIET_PAYLOAD
                                                 + [coord(1), coord(5), coord(5)]),
                                                pose(a), pose(b), pose(plane), scalar(0),
                                                (kind(), 0, FILL_BITS), scalar(10)])
    yield "source_vector", call(2, [(kind(), 1, points((1, 1, 5))), pose(a), pose(b), pose(plane),
                                    (kind(shape=NIBBLES), 0x31, [coord(0), coord(3), coord(4)]),
                                    scalar(0), scalar(10)])
    yield "empty_source", call(2, [(kind(), 1, points((1, 1, 5))), pose(a), pose(b), pose(plane),
                                   scalar(0), (kind(shape=NO_ROWS), 1, []), scalar(10)])
    yield "empty_points", call(2, [(kind(shape=NO_ROWS), 3, []), pose(a), pose(b), pose(plane)] + src)
    yield "huge_row_count", call(2, [(kind(shape=HUGE), 0x14, []), pose(a), pose(b), pose(plane)] + src)
    yield "plane_three_by_four", call(2, [(kind(), 1, points((1, 1, 5))), pose(a), pose(b),
                                          (kind(shape=THREE_BY_FOUR), 0, [ONE] * 12)] + src)
    yield "logical_source", call(2, [(kind(), 1, points((1, 1, 5))), pose(a), pose(b), pose(plane),
                                     scalar(0), scalar(0), (kind(LOGICAL), 0, [])])
    yield "char_points", call(2, [(kind(CHAR), 1, [])] + [pose(a), pose(b), pose(plane)] + src)
    yield "three_inputs", call(2, [(kind(), 1, points((1, 1, 5))), pose(a), pose(b)])
    yield "three_outputs", call(3, [(kind(), 1, points((1, 1, 5))), pose(a), pose(b), pose(plane)] + src)
    yield "stacks_both", call(2, [(kind(), 2, two), stack(a, b), stack(b, a), pose(plane)] + src)
    yield "stack_of_none", call(2, [(kind(), 2, two), pose(a), stack(), pose(plane)] + src)
    yield "stack_counts_differ", call(1, [(kind(), 2, two), stack(a, b, a), stack(b), pose(plane)] + src)
    yield "plane_stack", call(1, [(kind(), 2, two), pose(a), pose(b), stack(plane, plane)] + src)
    yield "source_three_dimensions", call(2, [(kind(), 2, two), stack(a, b), pose(b), pose(plane),
                                              (kind(shape=MORE_DIMENSIONS), 2, [coord(0), coord(1)]),
                                              scalar(0), scalar(10)])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for function, seeds in (("corbisk", seeds_corbisk), ("skelvane", seeds_skelvane)):
        folder = os.path.join(here, "corpus", function)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in seeds():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
