# SPDX-License-Identifier: GPL-3.0-or-later
# Reads callgrind_annotate --tree=caller --inclusive=yes and splits a call chain's instructions
# into each level's own, per call of the outermost. `chains` holds chains separated by ";", each a
# "|"-separated list of parts of function names from the outermost call down; a level written
# "CALLEE<CALLER" counts only the callee's calls from that caller (the processor's function, which
# both formats' clients call). Levels are taken by their totals, not per call: when counting was
# switched on or off inside a call, that call is partly counted at every level alike.
function nameOf (line,   s) {
    s = line
    sub (/^[^:]*:/, "", s)       # the count and the source file
    sub (/ \[[^]]*\]$/, "", s)   # the object file
    sub (/ \([0-9]+x\)$/, "", s) # the call count
    return s
}
function flush () { star = ""; ncallers = 0; blockCalls = 0 }
/^$/ { flush(); next }
/ \* / {
    star = nameOf ($0)
    split ($0, w, " "); gsub (",", "", w[1])
    total[star] = w[1]
    callsOf[star] = blockCalls
    for (k = 1; k <= ncallers; k++) callerTotal[star SUBSEP callerName[k]] = callerIr[k]
    next
}
/ < / {
    split ($0, w, " "); gsub (",", "", w[1])
    ncallers++; callerName[ncallers] = nameOf ($0); callerIr[ncallers] = w[1]
    if (match ($0, /\([0-9]+x\)/)) blockCalls += substr ($0, RSTART + 1, RLENGTH - 3)
}
function find (part,   f) { for (f in total) if (index (f, part) > 0) return f; return "" }
function levelTotal (level,   parts, callee, f, key, sep) {
    if (split (level, parts, "<") == 2) {
        callee = find (parts[1])
        for (key in callerTotal) {
            split (key, sep, SUBSEP)
            if (sep[1] == callee && index (sep[2], parts[2]) > 0) return callerTotal[key]
        }
        return -1
    }
    f = find (level)
    return f == "" ? -1 : total[f]
}
END {
    nchains = split (chains, chain, ";")
    for (c = 1; c <= nchains; c++) {
        nlevels = split (chain[c], level, "|")
        outer = find (level[1])
        calls = callsOf[outer]
        if (calls == 0) { print "no calls of " level[1]; continue }
        printf "%d calls of %s\n", calls, level[1]
        for (i = 1; i <= nlevels; i++) {
            t = levelTotal (level[i])
            inner = i < nlevels ? levelTotal (level[i + 1]) : 0
            if (t < 0 || inner < 0) { print "    not found: " level[i] " or the level below"; break }
            printf "    %-44s %9.0f Ir per call, %s\n", level[i], (t - inner) / calls, i < nlevels ? "its own" : "all of it"
        }
    }
}
