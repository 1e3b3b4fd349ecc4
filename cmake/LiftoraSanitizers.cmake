# SPDX-License-Identifier: GPL-3.0-or-later
# The sanitised trees, each in a build directory of its own. Every object, JUCE's included, must
# carry the sanitiser, so the flags are directory-wide and set before the first target exists.

# A sanitizer for everything (the test command builds once with "thread").
if (LIFTORA_SANITIZER)
    add_compile_options (-fsanitize=${LIFTORA_SANITIZER} -fno-omit-frame-pointer -g)
    add_link_options (-fsanitize=${LIFTORA_SANITIZER})
endif()

# Fuzzing (clang only): AddressSanitizer and UndefinedBehaviorSanitizer everywhere, with libFuzzer's
# coverage; only the fuzz targets (tests/fuzz) link libFuzzer itself.
if (LIFTORA_FUZZ)
    add_compile_options (-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
    add_link_options (-fsanitize=address,undefined)
endif()
