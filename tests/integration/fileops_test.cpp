// execute_file_ops through tolvik-invoke, on real files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

// Three files go through four ops: two checksums, a modify_attributes and a classify_move. Two of
// the files share the display name a.txt. The reply holds one entry per file per op, grouped op by
// op in the order the ops were sent, so there are twelve entries.
TEST(FileOpsInvoke, ClassifiesChecksumsAndReportsPerFileFailures) {
  TempDir home;
  TempDir work;
  work.write("in/a.txt", "abc");
  work.write("in/pic.PNG", "");
  work.write("other/a.txt", "second");
  const std::string in = (work / "in").string();
  const std::string out = (work / "out").string();
  const std::string other = (work / "other/a.txt").string();
  // Ops are accepted both as objects with a "type" field and as positional arrays, and
  // ["checksum","sha256"] is the array form. Because the third file's display name repeats a.txt,
  // classify_move aims both a.txt files at the same target.
  const std::string request = R"(execute_file_ops {"files":[[")" + in + R"(/a.txt","a.txt"],[")" +
                              in + R"(/pic.PNG","pic.PNG"],[")" + other + R"(","a.txt"]],"ops":[)" +
                              R"({"type":"checksum","algorithm":"md5"},["checksum","sha256"],)" +
                              R"({"type":"modify_attributes","read_only":false},)" +
                              R"({"type":"classify_move","by":"type","destination":")" + out +
                              R"("}]})";
  auto r = invoke_lines(home.str(), request + "\n");
  ASSERT_EQ(r.lines.size(), 1u) << r.out << r.err;
  const std::string a = in + "/a.txt", pic = in + "/pic.PNG";
  auto result = [](const std::string& path, const std::string& rest) {
    return R"({"path":")" + path + R"(",)" + rest + "}";
  };
  const std::string no_move = R"("new_path":null,"error":null,)";
  // Ops that neither move nor hash a file, such as modify_attributes here, report null for
  // new_path, error and checksum alike.
  const std::string plain = no_move + R"("checksum":null)";
  // The expected entries are the md5 digests of the three contents, then their sha256 digests,
  // then three empty modify_attributes results. The classify_move results come last: a.txt goes to
  // documents, and pic.PNG goes to images despite its upper-case extension. The second a.txt fails
  // with EEXIST because the first one already took that name.
  EXPECT_EQ(
      r.lines[0],
      "ok [" + result(a, no_move + R"("checksum":"900150983cd24fb0d6963f7d28e17f72")") + "," +
          result(pic, no_move + R"("checksum":"d41d8cd98f00b204e9800998ecf8427e")") + "," +
          result(other, no_move + R"("checksum":"a9f0e61a137d86aa9db53465e0801612")") + "," +
          result(
              a,
              no_move +
                  R"("checksum":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")") +
          "," +
          result(
              pic,
              no_move +
                  R"("checksum":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")") +
          "," +
          result(
              other,
              no_move +
                  R"("checksum":"16367aacb67a4a017c8da8ab95682ccb390863780f7114dda0a0e0c55644c7c4")") +
          "," + result(a, plain) + "," + result(pic, plain) + "," + result(other, plain) + "," +
          result(a, R"("new_path":")" + out + R"(/documents/a.txt","error":null,"checksum":null)") +
          "," +
          result(pic,
                 R"("new_path":")" + out + R"(/images/pic.PNG","error":null,"checksum":null)") +
          "," +
          result(other,
                 R"x("new_path":null,"error":"File exists (os error 17)","checksum":null)x") +
          "]");
  // The first a.txt arrived with its content, and the failed move left the other file in place
  // with its own bytes.
  EXPECT_EQ(read_file(work / "out/documents/a.txt"), "abc");
  EXPECT_EQ(read_file(work / "other/a.txt"), "second");
  EXPECT_TRUE(fs::exists(work / "out/images/pic.PNG"));
}

TEST(FileOpsInvoke, ArgumentAndWholeCommandFailures) {
  TempDir home;
  TempDir work;
  work.write("f.txt", "x");
  const std::string f = (work / "f.txt").string();
  // Five requests run in one process. They are: a missing files key, an op missing a required
  // field, an algorithm name in upper case, a destination that is an existing regular file, and an
  // empty batch.
  auto r = invoke_lines(home.str(),
                        "execute_file_ops {\"ops\":[]}\n"
                        "execute_file_ops {\"files\":[],\"ops\":[{\"type\":\"checksum\"}]}\n"
                        "execute_file_ops {\"files\":[[\"" +
                            f +
                            "\",\"f.txt\"]],\"ops\":[{\"type\":\"checksum\","
                            "\"algorithm\":\"SHA256\"}]}\n"
                            "execute_file_ops {\"files\":[[\"" +
                            f +
                            "\",\"f.txt\"]],\"ops\":[{\"type\":\"classify_move\","
                            "\"by\":\"size\",\"destination\":\"" +
                            f +
                            "\"}]}\n"
                            "execute_file_ops {\"files\":[],\"ops\":[]}\n");
  ASSERT_EQ(r.lines.size(), 5u) << r.out << r.err;
  // A missing key is reported with the argument's name and the command's name.
  EXPECT_EQ(r.lines[0],
            "err \"invalid args `files` for command `execute_file_ops`: command execute_file_ops "
            "missing required key files\"");
  EXPECT_EQ(r.lines[1],
            "err \"invalid args `ops` for command `execute_file_ops`: missing field `algorithm`\"");
  // The algorithm name is case-sensitive: "SHA256" is rejected here, while "sha256" works in the
  // test above. A rejected op fails the whole command rather than one file's entry.
  EXPECT_EQ(r.lines[2], "err \"文件操作错误: 不支持的校验算法\"");
  // Using the file f as the destination folder fails with the OS's EEXIST text, and it fails the
  // whole request, not just f's entry.
  EXPECT_EQ(r.lines[3], "err \"文件操作错误: File exists (os error 17)\"");
  // No files and no ops give an empty result, not an error.
  EXPECT_EQ(r.lines[4], "ok []");
  // The failed classify_move left f and its content untouched.
  EXPECT_EQ(read_file(work / "f.txt"), "x");
}

// The dialog's attribute changes as the page sends them: the date in local time (TZ fixed
// here), read-only both ways, and each change this system cannot make as that file's error.
TEST(FileOpsInvoke, AttributeChangesHappenOrSayWhyNot) {
  TempDir home;
  TempDir work;
  const auto f = work.write("f.txt", "x");
  // A fixed 0644 mode lets the final check show that read_only true followed by read_only false
  // restored the same bits.
  fs::permissions(f, fs::perms(0644));
  const std::string files = R"({"files":[[")" + f.string() + R"(","f.txt"]],"ops":[)";
  auto o = InvokeSession::options_for(home.str());
  // With TZ=UTC0, the local date in the request maps to the fixed epoch second checked at the end.
  o.env.push_back({"TZ", "UTC0"});
  // The second request uses the positional array form. Its invalid or unsupported parts are joined
  // with "; " into the file's single error, while its valid parts are still applied.
  o.input =
      "execute_file_ops " + files +
      R"({"type":"modify_attributes","modified_date":"2026-12-06T10:00","read_only":true}]})" +
      "\nexecute_file_ops " + files +
      R"(["modify_attributes","2026-12-06 10:00:00","soon",false,true]]})" + "\n";
  auto r = run_invoke(o);
  ASSERT_EQ(r.lines.size(), 2u) << r.out << r.err;
  const std::string path = R"({"path":")" + f.string() + R"(","new_path":null,"error":)";
  EXPECT_EQ(r.lines[0], "ok [" + path + R"(null,"checksum":null}])");
  EXPECT_EQ(
      r.lines[1],
      "ok [" + path +
          R"("日期格式无效: soon; 此系统不能修改创建日期; 此系统没有隐藏属性","checksum":null}])");
  // The mode is back to 0644, so the second request's read_only false took effect even though that
  // entry reported errors.
  EXPECT_EQ(static_cast<int>(fs::status(f).permissions()), 0644);
  const auto written = fs::last_write_time(f);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(written).time_since_epoch())
                .count(),
            1796551200);  // 2026-12-06 10:00:00 UTC
}

}  // namespace
}  // namespace tolvik::testing
