# The test that stands for those a missing tool turned off: it fails,
# saying what configuring said, on one line as it did.
message(NOTICE "${text}")
message(FATAL_ERROR "some tests are off")
