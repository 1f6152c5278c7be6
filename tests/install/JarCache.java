import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * A program with only VornNative.jar on its class path, for the tests of the
 * jar's cache:
 *   java -cp VornNative.jar:. JarCache load
 *   java -cp VornNative.jar:. JarCache race START   waits for the file START first
 *   java -cp VornNative.jar:. JarCache hold STOP    keeps running until STOP exists
 * Loads the library through a call and prints "loaded PATH", the
 * libVornNative.so this process mapped, once the call returned 0 as it must
 * for a name that names nothing.
 */
public class JarCache {
    public static void main(String[] args) throws Exception {
        long deadline = System.nanoTime() + 120_000_000_000L;
        if (args[0].equals("race")) {
            Path start = Paths.get(args[1]);
            while (!Files.exists(start) && System.nanoTime() < deadline) Thread.sleep(1);
        }
        int result = VornNative.makeTransparent("");
        String library = "none";
        for (String line : Files.readAllLines(Paths.get("/proc/self/maps"))) {
            int at = line.indexOf('/');
            if (at >= 0 && line.endsWith("/libVornNative.so")) {
                library = line.substring(at);
                break;
            }
        }
        System.out.println(result == 0 ? "loaded " + library : "result " + result);
        System.out.flush();
        if (args[0].equals("hold")) {
            Path stop = Paths.get(args[1]);
            while (!Files.exists(stop) && System.nanoTime() < deadline) Thread.sleep(20);
        }
    }
}
