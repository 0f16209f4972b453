# The network tests run against the loopback test peer of platform/testing.
cmake_language(DEFER CALL suite_link_netpeer base_tests)
