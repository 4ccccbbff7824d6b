"""Reference figures of the reg2d group: elastix on the 2D pair, as the registration group runs it.

bench_reg2d writes the registration group's 512 x 512 pair (fixed2d/moving2d MetaImage files) into
$PALLASKOP_BENCH_DATA (default $TMPDIR/pallaskop-bench-registration). Prints "elastix_rigid2d <seconds>"
(the best of three runs of the whole elastix process) and "elastix_rigid2d_error <pixels>".
"""

import sys

import registration_ref

if __name__ == "__main__":
    sys.exit(registration_ref.main(only="rigid2d"))
