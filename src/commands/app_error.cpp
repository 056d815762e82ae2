/*
 * Builds the text a failed command replies: each kind puts its fixed label before the detail, and
 * Other adds none.
 */
#include "commands/app_error.hpp"

namespace tolvik::commands {

std::string AppError::display() const {
  switch (kind_) {
    case Kind::Config:
      return "配置错误: " + detail_;
    case Kind::Rule:
      return "规则错误: " + detail_;
    case Kind::ImageProcessing:
      return "图片处理错误: " + detail_;
    case Kind::FileOperation:
      return "文件操作错误: " + detail_;
    case Kind::Io:
      return "IO错误: " + detail_;
    case Kind::Database:
      return "数据库错误: " + detail_;
    case Kind::Other:
      return detail_;
  }
  // Only a value outside the named kinds gets here.
  return detail_;
}

}  // namespace tolvik::commands
