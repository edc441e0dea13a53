# Two entry points work on a fresh machine: `make demo` and `make test`.
# Each installs what is missing (Debian packages with apt-get, Python
# packages with pip into .venv), builds, and runs.

PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
PIP := $(VENV)/bin/pip
APT_PACKAGES := g++ libgtest-dev zlib1g-dev protobuf-compiler libbz2-dev libzstd-dev libssl-dev libcurl4-openssl-dev pkg-config
PY_PACKAGES := scikit-build-core>=0.10 cmake>=3.20 ninja pytest numpy protobuf>=4.21 pandas orjson
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: demo test test-native test-python build system-deps asan bench clean qeld-proto

demo: build
	$(PY) examples/demo.py

test: test-native test-python

system-deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

$(VENV)/.ready: Makefile
	test -x $(PY) || $(PYTHON) -m venv $(VENV)
	$(PIP) install -q --upgrade pip
	$(PIP) install -q $(foreach p,$(PY_PACKAGES),'$(p)')
	touch $@

build: system-deps $(VENV)/.ready
	$(PIP) install -q --no-build-isolation --no-deps .

test-native: system-deps $(VENV)/.ready
	$(VENV)/bin/cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DTARNWICK_BUILD_EXTENSION=OFF -DTARNWICK_BUILD_TESTS=ON >/dev/null
	$(VENV)/bin/cmake --build build/native -j $(JOBS)
	cd build/native && ../../$(VENV)/bin/ctest --output-on-failure -j $(JOBS)

test-python: build
	$(PY) -m pytest -q tests

# The test suite against an AddressSanitizer and UndefinedBehaviorSanitizer
# build of the extension. Python itself keeps memory until exit, so leak
# detection is off; reference-counting slips show as use-after-free, but only
# with PYTHONMALLOC=malloc: Python's own small-object allocator keeps freed
# objects inside memory the sanitizer still counts as allocated.
asan: system-deps $(VENV)/.ready
	rm -rf build/asan-site
	$(PIP) install -q --no-build-isolation --no-deps --target build/asan-site \
	  -C build-dir=build/asan -C cmake.build-type=Debug \
	  -C cmake.define.TARNWICK_SANITIZE=ON .
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	  PYTHONMALLOC=malloc ASAN_OPTIONS=detect_leaks=0 PYTHONPATH=build/asan-site \
	  $(PY) -m pytest -q -p no:cacheprovider tests

# Figures for the main paths at realistic sizes (an optimised build).
bench: build
	$(VENV)/bin/cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DTARNWICK_BUILD_EXTENSION=OFF -DTARNWICK_BUILD_TESTS=ON >/dev/null
	$(VENV)/bin/cmake --build build/bench -j $(JOBS)
	build/bench/tarnwick_bench_sum_building
	build/bench/tarnwick_bench_nest_fold
	build/bench/tarnwick_bench_egraph_saturation
	build/bench/tarnwick_bench_qeld_sum build/bench/qeld_sum.bin
	$(PY) benchmarks/bench_qeld_decode.py build/bench/qeld_sum.bin
	$(PY) benchmarks/bench_literals.py
	$(PY) benchmarks/bench_operators.py
	$(PY) benchmarks/bench_problem.py
	$(PY) benchmarks/bench_utilities.py
	$(PY) benchmarks/bench_instance_data.py
	$(PY) benchmarks/bench_evaluation.py
	$(PIP) install -q pyomo
	$(PY) benchmarks/bench_expression_core.py
	$(PY) benchmarks/bench_sample_records.py
	$(PY) benchmarks/bench_sample_set.py
	$(PY) benchmarks/bench_protobuf.py
	$(PIP) install -q highspy
	$(PY) benchmarks/bench_mps.py build/bench/tarnwick_bench_mps_reading build/bench
	$(PY) benchmarks/bench_eval_problem.py

# The decoder module of the qeld package is generated from its schema and
# kept in the tree, so that building needs no schema compiler; after a change
# to python/qeld/v1/instance.proto, run this and commit the result.
qeld-proto:
	$(MAKE) system-deps APT_PACKAGES=protobuf-compiler
	cd python && protoc --python_out=. qeld/v1/instance.proto

clean:
	rm -rf build $(VENV)
