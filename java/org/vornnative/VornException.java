package org.vornnative;

import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * A call of {@link Vorn} whose work was not done whole. Its reasons are what
 * the native library said during that call, in order: the texts it would
 * have shown in an error box ("Cannot write file", "Sorry, not enough
 * memory", "Gif decoder"), its traces with the file they concern ("File not
 * found: /x/y.gif", "Bad format: song.wav"), the cabinet library's failure
 * line ("FCIAddFile() failed: code 1 [Failure opening file to be stored in
 * cabinet]") and the JPEG library's message. Where the library said nothing,
 * the one reason is a line of {@code Vorn}'s naming the call and its file.
 *
 * <p>The message is the reasons joined with "; ".
 */
public final class VornException extends IOException {
    private static final long serialVersionUID = 1L;

    /** The reasons, in the order they were said; never empty. */
    private final ArrayList<String> reasons;

    /**
     * An exception with the given reasons.
     *
     * @param reasons what was said, at least one; copied
     * @throws NullPointerException when reasons or one of them is null
     * @throws IllegalArgumentException when there is no reason
     */
    public VornException(List<String> reasons) {
        super(String.join("; ", checked(reasons)));
        this.reasons = new ArrayList<>(reasons);
    }

    private static List<String> checked(List<String> reasons) {
        if (reasons.isEmpty()) throw new IllegalArgumentException("a VornException needs a reason");
        for (String reason : reasons) {
            if (reason == null) throw new NullPointerException("a reason is null");
        }
        return reasons;
    }

    /**
     * What the library said during the call, in the order it said it.
     *
     * @return an unmodifiable list of at least one reason
     */
    public List<String> getReasons() {
        return Collections.unmodifiableList(reasons);
    }
}
