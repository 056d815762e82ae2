// AppError: the error of every command body, and its display text, which is what a failed
// command replies.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "platform/error.hpp"

namespace tolvik::commands {

class AppError {
 public:
  enum class Kind { Config, Rule, ImageProcessing, FileOperation, Io, Database, Other };

  static AppError config(std::string text) { return {Kind::Config, std::move(text)}; }
  static AppError rule(std::string text) { return {Kind::Rule, std::move(text)}; }
  static AppError image_processing(std::string text) {
    return {Kind::ImageProcessing, std::move(text)};
  }
  static AppError file_operation(std::string text) {
    return {Kind::FileOperation, std::move(text)};
  }
  static AppError io(platform::IoError err) { return {Kind::Io, err.text()}; }
  static AppError database(std::string text) { return {Kind::Database, std::move(text)}; }
  static AppError other(std::string text) { return {Kind::Other, std::move(text)}; }

  [[nodiscard]] Kind kind() const { return kind_; }
  // The held text (for Io, the I/O error's text).
  [[nodiscard]] const std::string& detail() const { return detail_; }
  // The kind's prefix ("规则错误: ", ...) followed by the held text; Other has no prefix.
  [[nodiscard]] std::string display() const;

 private:
  AppError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

template <class T>
using AppResult = std::expected<T, AppError>;

}  // namespace tolvik::commands
