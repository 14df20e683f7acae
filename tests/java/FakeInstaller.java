import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.List;
import java.util.Properties;

/**
 * Stands in for a mod loader's installer: run as
 * {@code java -jar <jar> --installClient <ws>} from {@code <ws>/.installers}, it
 * writes what a real one leaves in the game folder. What to write comes from
 * {@code fake-installer.properties} inside its own jar (tests build one jar per case):
 * <ul>
 * <li>{@code id}: the version id; {@code inheritsFrom}: the game version it builds on;</li>
 * <li>{@code libraries}: comma-separated paths below {@code libraries/}, written and listed
 *     in the document with an empty URL;</li>
 * <li>{@code files}: comma-separated paths below {@code libraries/}, written only (the
 *     installer's own tools, {@code .cache} files);</li>
 * <li>{@code document}: "false" writes no version document;</li>
 * <li>{@code exit}: the exit code (default 0).</li>
 * </ul>
 * Every run appends a line to {@code <ws>/fake-installer-runs}. Wrong arguments or a wrong
 * working folder end it with code 64 before it writes anything.
 */
public final class FakeInstaller {
  private FakeInstaller() {}

  public static void main(String[] args) throws IOException, NoSuchAlgorithmException {
    if (args.length != 2 || !args[0].equals("--installClient")) {
      System.err.println("fake installer: expected --installClient <folder>, got " + String.join(" ", args));
      System.exit(64);
    }
    Path ws = Path.of(args[1]);
    Path cwd = Path.of("").toAbsolutePath();
    if (!ws.isAbsolute() || !cwd.equals(ws.resolve(".installers"))) {
      System.err.println("fake installer: working folder " + cwd + " is not " + ws.resolve(".installers"));
      System.exit(64);
    }
    Properties props = new Properties();
    try (InputStream in = FakeInstaller.class.getResourceAsStream("/fake-installer.properties")) {
      if (in == null) {
        System.err.println("fake installer: no fake-installer.properties in the jar");
        System.exit(65);
      }
      props.load(new java.io.InputStreamReader(in, StandardCharsets.UTF_8));
    }
    Files.writeString(ws.resolve("fake-installer-runs"), "run\n", StandardCharsets.UTF_8,
        StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    System.out.println("fake installer: installing " + props.getProperty("id", ""));

    StringBuilder libs = new StringBuilder();
    for (String rel : list(props.getProperty("libraries", ""))) {
      byte[] bytes = write(ws, rel);
      if (libs.length() > 0) libs.append(",");
      libs.append("{\"name\":\"").append(coordinate(rel)).append("\",\"downloads\":{\"artifact\":{\"path\":\"")
          .append(rel).append("\",\"url\":\"\",\"sha1\":\"").append(sha1(bytes)).append("\",\"size\":")
          .append(bytes.length).append("}}}");
    }
    for (String rel : list(props.getProperty("files", ""))) write(ws, rel);

    String id = props.getProperty("id", "");
    if (!props.getProperty("document", "true").equals("false")) {
      Path doc = ws.resolve("versions").resolve(id).resolve(id + ".json");
      Files.createDirectories(doc.getParent());
      String json = "{\"id\":\"" + id + "\",\"inheritsFrom\":\"" + props.getProperty("inheritsFrom", "")
          + "\",\"type\":\"release\",\"mainClass\":\"" + props.getProperty("mainClass", "FakeGame")
          + "\",\"libraries\":[" + libs + "]}";
      Files.writeString(doc, json, StandardCharsets.UTF_8);
    }
    System.exit(Integer.parseInt(props.getProperty("exit", "0")));
  }

  private static List<String> list(String text) {
    List<String> out = new ArrayList<>();
    for (String part : text.split(",")) {
      if (!part.isBlank()) out.add(part.trim());
    }
    return out;
  }

  private static byte[] write(Path ws, String rel) throws IOException {
    Path file = ws.resolve("libraries").resolve(rel);
    Files.createDirectories(file.getParent());
    byte[] bytes = ("fake installer file " + rel + "\n").getBytes(StandardCharsets.UTF_8);
    Files.write(file, bytes);
    return bytes;
  }

  /** "a/b/name/1.0/name-1.0.jar" gives "a.b:name:1.0". */
  private static String coordinate(String rel) {
    String[] parts = rel.split("/");
    if (parts.length < 4) return rel;
    StringBuilder group = new StringBuilder();
    for (int i = 0; i < parts.length - 3; i++) {
      if (i > 0) group.append('.');
      group.append(parts[i]);
    }
    return group + ":" + parts[parts.length - 3] + ":" + parts[parts.length - 2];
  }

  private static String sha1(byte[] bytes) throws NoSuchAlgorithmException {
    StringBuilder hex = new StringBuilder();
    for (byte b : MessageDigest.getInstance("SHA-1").digest(bytes)) hex.append(String.format("%02x", b));
    return hex.toString();
  }
}
