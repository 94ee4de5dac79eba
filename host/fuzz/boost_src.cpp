// Boost.JSON and Boost.URL built into the fuzzers instead of linked from the
// system's (uninstrumented) shared libraries.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
