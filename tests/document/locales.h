// Runs a test body under the C locale and under the comma-decimal one, restoring the test's locale.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "test_support.h"

template <class Body>
void InBothLocales(Body body) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", testing_support::CommaDecimalLocale()}) {
    if (!std::setlocale(LC_ALL, locale)) continue;
    SCOPED_TRACE(locale);
    body();
  }
  std::setlocale(LC_ALL, saved.c_str());
}
