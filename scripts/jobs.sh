# Sourced by every script: how many jobs a build and a test run use. JOBS=N lowers (or raises) it
# from the number of cores; the sub-builds that cmake starts (the Windows trees of a host build)
# and ctest take the same number from the environment.
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
