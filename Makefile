# SPDX-License-Identifier: GPL-3.0-or-later
# Everything goes through these targets; see README.md.
BUILD   ?= build
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local
CMAKE_FLAGS ?=
# The build shows warnings, errors and its progress (scripts/build-progress);
# VERBOSE_BUILD=1 shows every step.
VERBOSE_BUILD ?=
LINK    ?= serial

SHELL := /bin/bash
, := ,
.SHELLFLAGS := -o pipefail -c
MAKEFLAGS += --no-print-directory
ifeq ($(VERBOSE_BUILD),)
BUILD_FILTER = 2>&1 | scripts/build-progress "$(1)"
endif

.PHONY: all deps configure build run test screenshots guide bench fuzz demo install package clean

all: build

# Each target installs the Debian packages it needs (scripts/install-deps
# TARGET), so `make run` on a fresh machine waits for the compiler and Qt
# only; `make deps` installs what every target needs.
prepare = @scripts/install-deps $(1) && cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build_all = @cmake --build $(BUILD) -j $(JOBS) $(call BUILD_FILTER,everything: Dorvik$(,) its libraries$(,) dorvik-cli$(,) dorvik-basesim$(,) the tests and benchmarks)

deps:
	@scripts/install-deps all

configure:
	$(call prepare,run)

build:
	$(call prepare,build)
	$(build_all)

# Only the program, its libraries and the simulated base its guide pictures
# are drawn with, not the tests and benchmarks.
run:
	$(call prepare,run)
	@cmake --build $(BUILD) -j $(JOBS) --target Dorvik $(call BUILD_FILTER,Dorvik$(,) its libraries and dorvik-basesim)
	$(BUILD)/bin/Dorvik

test:
	$(call prepare,test)
	$(build_all)
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

screenshots:
	$(call prepare,run)
	@cmake --build $(BUILD) -j $(JOBS) --target Dorvik dorvik-basesim $(call BUILD_FILTER,Dorvik$(,) its libraries and dorvik-basesim)
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/Dorvik --screenshots $(BUILD)/screenshots
	QT_QPA_PLATFORM=offscreen QT_FONT_DPI=144 $(BUILD)/bin/Dorvik --screenshots $(BUILD)/screenshots/font144

# The user's guide, next to the program: $(BUILD)/bin/Dorvik User's Guide.pdf
guide:
	$(call prepare,guide)
	@cmake --build $(BUILD) -j $(JOBS) --target guide $(call BUILD_FILTER,the user's guide)

bench:
	$(call prepare,bench)
	$(build_all)
	@scripts/bench $(BUILD)

fuzz:
	@scripts/install-deps fuzz
	@scripts/fuzz

demo:
	$(call prepare,run)
	@cmake --build $(BUILD) -j $(JOBS) --target Dorvik dorvik-basesim $(call BUILD_FILTER,Dorvik$(,) its libraries and dorvik-basesim)
	@LINK=$(LINK) scripts/demo $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# $(BUILD)/dorvik_<version>_<arch>.deb
package:
	$(call prepare,package)
	$(build_all)
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-fuzz
