// Test helper: a call must raise exactly this kind of error with exactly this text.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <typeinfo>

namespace wexo::test {

template <typename Kind, typename Call>
void ExpectRaises(Call&& call, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "nothing was raised; expected " << typeid(Kind).name() << " \"" << text << "\"";
  } catch (const Kind& e) {
    EXPECT_EQ(typeid(e), typeid(Kind)) << "raised a kind derived from the expected one";
    EXPECT_EQ(std::string(e.what()), text);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "raised " << typeid(e).name() << " \"" << e.what() << "\"; expected "
                  << typeid(Kind).name() << " \"" << text << "\"";
  }
}

}  // namespace wexo::test
