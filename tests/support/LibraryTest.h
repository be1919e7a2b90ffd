// Test base for library tests: a fixture server the library is pointed at, with the test CA
// trusted and short time-outs.
#pragma once

#include "FixtureServer.h"
#include "cVelmorMusic.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmor::test {

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<FixtureServer>();
        c_velmor_set_setting(C_VELMOR_API_BASE, server->baseUrl().c_str());
        c_velmor_set_setting(C_VELMOR_OAUTH_HOST,
                             ("127.0.0.1:" + std::to_string(server->port())).c_str());
        c_velmor_set_setting(C_VELMOR_CA_FILE, testCaFile().c_str());
        c_velmor_set_limits(5, 5, 64LL * 1024 * 1024);
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<FixtureServer> server;
};

} // namespace velmor::test
