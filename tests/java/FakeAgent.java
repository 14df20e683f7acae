// A stand-in for the authentication agent: started by -javaagent before the
// game, it prints what it was handed and does nothing else.
//
//   agent-arg=ARGUMENT              the text after "=" of -javaagent ("null" when none)
//   agent-prop:NAME=VALUE           each system property whose name starts
//                                   with "authlibinjector.", sorted by name
import java.lang.instrument.Instrumentation;
import java.util.TreeMap;

public final class FakeAgent {
  public static void premain(String args, Instrumentation inst) {
    StringBuilder out = new StringBuilder();
    out.append("agent-arg=").append(args).append('\n');
    TreeMap<String, String> props = new TreeMap<>();
    for (String name : System.getProperties().stringPropertyNames()) {
      if (name.startsWith("authlibinjector.")) props.put(name, System.getProperty(name));
    }
    props.forEach((name, value) -> out.append("agent-prop:").append(name).append('=').append(value).append('\n'));
    System.out.print(out);
    System.out.flush();
  }
}
