# The test that stands for those a missing tool turned off: it fails,
# saying which.
message(FATAL_ERROR "${text}")
