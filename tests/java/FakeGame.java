// A stand-in for the game: does what its script says, then exits 0.
//
// The script is read from, in this order: leading arguments "fg:OP" (one op
// each, up to the first argument without that prefix), the system property
// "fakegame.script" and the environment variable FAKEGAME_SCRIPT (ops split
// at ";"). So the same jar serves tests that control its arguments and tests
// that hand it a real game command line.
//
// Ops (values take the escapes \n \r \t \\ \; and \xHH for a raw byte):
//   out=TEXT        write TEXT to standard output
//   err=TEXT        write TEXT to standard error
//   lines=N[,LEN]   N numbered lines of LEN bytes (100) as fast as possible
//   sleep=MS        sleep
//   wait-file=PATH  flush, then wait until PATH exists (the test says when to go on)
//   hang            sleep until killed
//   close           close standard output and standard error
//   exit=N          exit now with code N
//   hold=PATH       leave a child holding standard output and error open
//                   past the game's end: it waits until PATH exists (a
//                   minute at most), prints "held: late", removes PATH and exits
//   args            print each argument as "arg=VALUE"
//   prop=NAME       print "prop:NAME=VALUE" ("null" when unset)
//   pid             print "pid=PID"
//   pid-file=PATH   write the pid to PATH (whole, through a rename)
//   cwd             print "cwd=FOLDER"
//   file=PATH       print "file:PATH=SHA1" with the SHA-1 of PATH (relative to
//                   the working folder, the game folder), or "file:PATH=missing"
import java.io.BufferedOutputStream;
import java.io.ByteArrayOutputStream;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;

public final class FakeGame {
  private static final OutputStream OUT = new BufferedOutputStream(new FileOutputStream(FileDescriptor.out), 1 << 16);
  private static final OutputStream ERR = new BufferedOutputStream(new FileOutputStream(FileDescriptor.err), 1 << 16);

  public static void main(String[] args) throws Exception {
    List<String> ops = new ArrayList<>();
    for (String a : args) {
      if (!a.startsWith("fg:")) break;
      ops.add(a.substring(3));
    }
    ops.addAll(split(System.getProperty("fakegame.script")));
    ops.addAll(split(System.getenv("FAKEGAME_SCRIPT")));
    for (String op : ops) run(op, args);
    flush();
    System.exit(0);
  }

  private static void run(String op, String[] args) throws Exception {
    int eq = op.indexOf('=');
    String name = eq < 0 ? op : op.substring(0, eq);
    String value = eq < 0 ? "" : op.substring(eq + 1);
    switch (name) {
      case "out" -> write(OUT, bytes(value));
      case "err" -> write(ERR, bytes(value));
      case "lines" -> lines(value);
      case "sleep" -> Thread.sleep(Long.parseLong(value));
      case "wait-file" -> {
        // Everything so far is out before waiting for the test's go-ahead.
        flush();
        while (!Files.exists(Paths.get(value))) Thread.sleep(5);
      }
      case "hang" -> {
        flush();
        Thread.sleep(Long.MAX_VALUE);
      }
      case "close" -> {
        OUT.close();
        ERR.close();
      }
      case "hold" -> {
        flush();
        // The late line goes to an output the launcher may have given up on:
        // a write there ends the subshell (SIGPIPE), never the removal.
        String script = "i=0; while [ ! -e \"$0\" ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done; "
            + "(echo 'held: late'); rm -f \"$0\"";
        new ProcessBuilder("/bin/sh", "-c", script, value).inheritIO().start();
      }
      case "exit" -> {
        flush();
        System.exit(Integer.parseInt(value));
      }
      case "args" -> {
        for (String a : args) print("arg=" + a);
      }
      case "prop" -> print("prop:" + value + "=" + System.getProperty(value));
      case "pid" -> print("pid=" + ProcessHandle.current().pid());
      case "pid-file" -> {
        Path target = Paths.get(value);
        Path tmp = Paths.get(value + ".tmp");
        Files.writeString(tmp, Long.toString(ProcessHandle.current().pid()));
        Files.move(tmp, target, StandardCopyOption.ATOMIC_MOVE);
      }
      case "cwd" -> print("cwd=" + Paths.get("").toAbsolutePath());
      case "file" -> print("file:" + value + "=" + sha1(Paths.get(value)));
      default -> throw new IllegalArgumentException("unknown op: " + op);
    }
  }

  private static void lines(String value) throws IOException {
    String[] parts = value.split(",");
    long count = Long.parseLong(parts[0]);
    int length = Math.max(13, parts.length > 1 ? Integer.parseInt(parts[1]) : 100);
    byte[] line = new byte[length + 1];
    java.util.Arrays.fill(line, (byte) 'x');
    System.arraycopy("line ".getBytes(StandardCharsets.US_ASCII), 0, line, 0, 5);
    line[12] = ' ';
    line[length] = '\n';
    for (long i = 0; i < count; i++) {
      // "line 0000001 " then filler: the receiver can check the order from the text.
      long n = i;
      for (int d = 11; d >= 5; d--) {
        line[d] = (byte) ('0' + n % 10);
        n /= 10;
      }
      OUT.write(line);
    }
    OUT.flush();
  }

  private static String sha1(Path file) throws Exception {
    if (!Files.isRegularFile(file)) return "missing";
    byte[] digest = java.security.MessageDigest.getInstance("SHA-1").digest(Files.readAllBytes(file));
    StringBuilder hex = new StringBuilder();
    for (byte b : digest) hex.append(String.format("%02x", b & 0xff));
    return hex.toString();
  }

  private static void print(String text) throws IOException {
    write(OUT, (text + "\n").getBytes(StandardCharsets.UTF_8));
  }

  // A write to a closed or broken stream is dropped, as a game's would be.
  private static void write(OutputStream stream, byte[] data) {
    try {
      stream.write(data);
      stream.flush();
    } catch (IOException ignored) {
    }
  }

  private static void flush() {
    try {
      OUT.flush();
      ERR.flush();
    } catch (IOException ignored) {
    }
  }

  private static List<String> split(String script) {
    List<String> ops = new ArrayList<>();
    if (script == null || script.isEmpty()) return ops;
    StringBuilder cur = new StringBuilder();
    for (int i = 0; i < script.length(); i++) {
      char c = script.charAt(i);
      if (c == '\\' && i + 1 < script.length()) {
        cur.append(c).append(script.charAt(++i));
      } else if (c == ';') {
        ops.add(cur.toString());
        cur.setLength(0);
      } else {
        cur.append(c);
      }
    }
    if (cur.length() > 0) ops.add(cur.toString());
    return ops;
  }

  private static byte[] bytes(String value) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    StringBuilder text = new StringBuilder();
    for (int i = 0; i < value.length(); i++) {
      char c = value.charAt(i);
      if (c != '\\' || i + 1 >= value.length()) {
        text.append(c);
        continue;
      }
      out.writeBytes(text.toString().getBytes(StandardCharsets.UTF_8));
      text.setLength(0);
      char e = value.charAt(++i);
      switch (e) {
        case 'n' -> out.write('\n');
        case 'r' -> out.write('\r');
        case 't' -> out.write('\t');
        case 'x' -> {
          out.write(Integer.parseInt(value.substring(i + 1, i + 3), 16));
          i += 2;
        }
        default -> out.write(e);
      }
    }
    out.writeBytes(text.toString().getBytes(StandardCharsets.UTF_8));
    return out.toByteArray();
  }
}
