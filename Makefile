# Two entry points: `make demo` and `make test`. Everything builds with CMake and Ninja.
JOBS ?= 2
RELEASE := build/release
ASAN := build/asan

.PHONY: all deps release asan demo test test-release test-asan bench clean fuzz

all: release

deps:
	@scripts/install-deps.sh

release: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DAMBREL_WERROR=ON >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMBREL_SANITIZE=ON -DAMBREL_WERROR=ON -DAMBREL_BENCH=OFF >/dev/null
	cmake --build $(ASAN) -j $(JOBS)

demo: release
	$(RELEASE)/src/driver/ambrel --counts --pools=2,1,- examples/primers.fa

test-release: release
	cd $(RELEASE) && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-release test-asan

bench: release
	@for b in $(RELEASE)/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

# libFuzzer targets built with clang; FUZZ_SECONDS per target. See fuzz/run.sh.
FUZZ_SECONDS ?= 60
fuzz:
	fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
