import java.awt.image.BufferedImage;
import java.awt.image.IndexColorModel;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Paths;
import javax.imageio.ImageIO;

/**
 * A program that has only VornNative.jar on its class path, run from source:
 *   java -cp VornNative.jar UseJar.java GIF...
 * For each GIF it prints "result N" of makeTransparent and, when that was 1,
 * whether ImageIO reads the top-left pixel's index as the transparent one;
 * then "library PATH", the libVornNative.so this process mapped.
 *   java -cp VornNative.jar UseJar.java --swap FILE DIR GIF
 * converts GIF (which loads the libraries), then puts other bytes in FILE (as
 * another user who could write there would), then packs the GIF into a
 * cabinet in DIR and prints "cabinet N": the library bound is the one loaded.
 */
public class UseJar {
    public static void main(String[] args) throws Exception {
        if (args.length == 4 && args[0].equals("--swap")) {
            System.out.println("result " + VornNative.makeTransparent(args[3]));
            java.nio.file.Path swapped = Paths.get(args[1]);
            swapped.toFile().setWritable(true, true);
            Files.write(swapped, "not a library".getBytes(java.nio.charset.StandardCharsets.US_ASCII));
            System.out.println("cabinet " + VornNative.makeCab(new String[] {args[3]}, args[2] + "/", "swap.cab"));
            return;
        }
        for (String gif : args) {
            int result = VornNative.makeTransparent(gif);
            System.out.println("result " + result);
            if (result != 1) continue;
            BufferedImage image = ImageIO.read(new File(gif));
            boolean ok = image != null && image.getColorModel() instanceof IndexColorModel
                && ((IndexColorModel) image.getColorModel()).getTransparentPixel()
                       == image.getRaster().getSample(0, 0, 0);
            System.out.println(ok ? "transparent ok" : "transparent wrong");
        }
        for (String line : Files.readAllLines(Paths.get("/proc/self/maps"))) {
            int at = line.indexOf('/');
            if (at >= 0 && line.endsWith("/libVornNative.so")) {
                System.out.println("library " + line.substring(at));
                break;
            }
        }
    }
}
