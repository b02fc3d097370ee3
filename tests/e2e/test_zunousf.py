"""zunousf end to end: the real utility on a pty, its screens rendered by pyte."""

import os
import unittest

from ptyharness import PtyProgram, program, scratch_dir

ZUNOUSF = program("zunousf/zunousf")
EXAMPLE_LINE = b"DJOHN DOE           C:\\FILES            REPORT.ZIP   MONTHLY FIGURES\r\n"


def spitfire_record(name, length=None):
    """A 315-byte SFUSERS.DAT record: length byte, 30 name bytes, the rest of the record."""
    raw = name.encode("cp437")
    slot = raw.ljust(30, b" ")[:30]
    return (bytes([len(raw) if length is None else length]) + slot).ljust(315, b"\0")


class ZunousfTest(unittest.TestCase):
    def setUp(self):
        self.root = scratch_dir(self, "zunousf_e2e_")
        self.door = os.path.join(self.root, "door")  # the current directory: the box file's
        self.sf = os.path.join(self.root, "sf")
        os.makedirs(self.door)
        os.makedirs(self.sf)
        self.box = os.path.join(self.door, "zuno.dat")
        with open(os.path.join(self.sf, "SFUSERS.DAT"), "wb") as f:
            f.write(spitfire_record("SysOp") + spitfire_record("John Doe") + b"partial")

    def start(self):
        prog = PtyProgram([ZUNOUSF, "c:\\sf"], cwd=self.door, env={"KAVRIN_DRIVE_C": self.root})
        self.addCleanup(prog.close)
        return prog

    def box_bytes(self):
        with open(self.box, "rb") as f:
            return f.read()

    def answer(self, prog, screen_text, text):
        prog.wait_for_text(screen_text)
        prog.type(text + "\r")

    def add_record(self, prog, name, directory, file_name, description, delete):
        self.answer(prog, "Do You Want to add a Private File?", "y")
        self.answer(prog, "Please Enter the Users Name!", name)
        self.answer(prog, "Example: c:\\sf", directory)
        self.answer(prog, "EXAMPLE: MYFILE.ZIP", file_name)
        self.answer(prog, "(30 Characters Maximum!", description)
        self.answer(prog, "(Remove File After Transfer)", delete)
        prog.wait_for_text("Do Your Want to Add A Record?")

    def test_full_pass(self):
        prog = self.start()
        row = prog.wait_for_text("Do You Want to add a Private File?")
        # The title: a 48-column bright white frame from column 18, the product line in its panel.
        self.assertEqual(prog.row_text(2)[17:65], "┌" + "┬" * 46 + "┐")
        self.assertEqual(prog.row_text(8)[17:65], "└" + "┴" * 46 + "┘")
        top = prog.cell(2, 18)
        self.assertEqual((top.fg, top.bold), ("white", True))
        product = prog.wait_for_text("Nestora For SF")
        col = prog.row_text(product).index("Nestora") + 1
        cell = prog.cell(product, col)
        self.assertEqual((cell.fg, cell.bold, cell.bg), ("cyan", True, "blue"))
        version = prog.cell(product, prog.row_text(product).index("v1.00") + 1)
        self.assertEqual((version.fg, version.bold, version.bg), ("magenta", False, "blue"))
        self.assertEqual(prog.row_text(product)[17:24], "├┼┼┼░▒▓")
        prompt = prog.cell(row, 1)
        self.assertEqual((prompt.fg, prompt.bold), ("magenta", True))
        prog.type("y\r")

        prog.wait_for_text(" Please Enter the Users Name!", row=4)
        self.assertEqual(prog.row_text(1)[:20], "┌" + "─" * 18 + "┐")
        self.assertEqual(prog.row_text(2)[:20], "│ Users Name?      │")
        box = prog.cell(2, 3)
        self.assertEqual((box.fg, box.bold, box.bg), ("white", True, "red"))
        prog.type("john doe")  # echoed by the terminal at the cursor, in bright white
        prog.wait_for_text("Users Name!john doe", row=4)
        echoed = prog.cell(4, len(" Please Enter the Users Name!") + 1)
        self.assertEqual((echoed.data, echoed.fg, echoed.bold), ("j", "white", True))
        prog.type("\r")

        self.answer(prog, " Example: c:\\sf ", "c:\\files")
        self.assertEqual(prog.row_text(2)[:20], "│ Where is the file│")
        self.answer(prog, "EXAMPLE: MYFILE.ZIP", "report.zip")
        # The hint ends its line: the terminal's line discipline passes the line feed on apart
        # from the text before it, so the wait is for the cursor at the next line's start.
        prog.wait_until(lambda: " (30 Characters Maximum!" in prog.row_text(4) and
                        prog.cursor() == (5, 1), what="the hint and the cursor below it")
        prog.type("monthly figures\r")
        self.answer(prog, " (Remove File After Transfer)", "y")

        prog.wait_for_text("Do Your Want to Add A Record?")
        for text in ("Nestora Version", "1.0", "For Spitfire 3.x"):
            prog.wait_for_text(text)
        panel = prog.cell(prog.wait_for_text("Nestora Version"), 16)
        self.assertEqual(panel.bg, "blue")
        # The record is on disk before the closing question.
        self.assertEqual(self.box_bytes(), EXAMPLE_LINE)
        prog.type("n\r")
        self.assertEqual(prog.wait_exit(), 0)
        self.assertEqual([line for line in prog.text() if line], [])
        self.assertTrue(prog.output.endswith(b"\x1b[0m\x1b[2J\x1b[H"))
        self.assertEqual(sorted(os.listdir(self.door)), ["zuno.dat"])

    def test_not_found_loop(self):
        prog = self.start()
        self.answer(prog, "Do You Want to add a Private File?", "y")
        self.answer(prog, "Please Enter the Users Name!", "nobody")
        prog.wait_for_text(" User Name Not Found! Press Enter to Continue.", row=1)
        self.assertNotIn("Users Name?", "\n".join(prog.text()))
        # This answer too is refused with a comma outside quotes, and asked for again.
        prog.type("a,b\r")
        prog.wait_for_text("Redo from start", row=3)
        self.assertNotIn("Users Name?", "\n".join(prog.text()))
        prog.type("\r")
        self.answer(prog, "Please Enter the Users Name!", "   sysop   ")
        prog.wait_for_text("Example: c:\\sf")
        prog.type(b"\x04")  # end of input: no record
        self.assertEqual(prog.wait_exit(), 0)
        self.assertFalse(os.path.exists(self.box))

    def test_way_out_of_the_name_screen(self):
        prog = self.start()
        self.answer(prog, "Do You Want to add a Private File?", "y")
        self.answer(prog, "Please Enter the Users Name!", "nobody")
        self.answer(prog, "User Name Not Found!", "q")
        self.assertEqual(prog.wait_exit(), 0)
        self.assertFalse(os.path.exists(self.box))

    def test_redo_from_start(self):
        prog = self.start()
        self.answer(prog, "Do You Want to add a Private File?", "y")
        self.answer(prog, "Please Enter the Users Name!", "john doe")
        self.answer(prog, "Example: c:\\sf", "c:\\files")
        self.answer(prog, "EXAMPLE: MYFILE.ZIP", "report.zip")
        self.answer(prog, "(30 Characters Maximum!", "figures, monthly")
        row = prog.wait_for_text("Redo from start")
        self.assertEqual(prog.row_text(row).rstrip(), "Redo from start")
        prog.wait_until(lambda: prog.cursor() == (row + 1, 1), what="the cursor below the line")
        prog.type('"figures, monthly"\r')
        self.answer(prog, "(Remove File After Transfer)", "yes")
        self.answer(prog, "Do Your Want to Add A Record?", "n")
        self.assertEqual(prog.wait_exit(), 0)
        self.assertEqual(
            self.box_bytes(),
            b"KJOHN DOE           C:\\FILES            REPORT.ZIP   FIGURES, MONTHLY\r\n")

    def test_second_record_in_one_run(self):
        with open(self.box, "wb") as f:
            f.write(b"KEARLIER\r\n")
        prog = self.start()
        self.add_record(prog, "john doe", "c:\\files", "report.zip", "monthly figures", "Y")
        prog.type("y\r")
        # The title of the second pass is written below the closing screen.
        row = prog.wait_for_text("Nestora For SF")
        self.assertGreater(row, prog.wait_for_text("Nestora Version"))
        prog.wait_for_text("Do You Want to add a Private File?")
        self.add_record(prog, "sysop", "c:\\other\\place\\far\\away", "a_very_long_name.zip",
                        "a description of forty-five characters - whole", "n")
        prog.type("\r")
        self.assertEqual(prog.wait_exit(), 0)
        # Answers too long for their columns are kept whole in the whole-name form.
        self.assertEqual(
            self.box_bytes(),
            b"KEARLIER\r\n" + EXAMPLE_LINE + b"K" + b" " * 19 +
            b"\tSYSOP\tC:\\OTHER\\PLACE\\FAR\\AWAY\\A_VERY_LONG_NAME.ZIP" +
            b"\tA DESCRIPTION OF FORTY-FIVE CHARACTERS - WHOLE\r\n")

    def test_long_answers_are_kept_whole(self):
        # A Spitfire name of 20 to 30 characters is found now, and no answer is cut: each of
        # these is too long for its column; a native directory is taken as typed.
        with open(os.path.join(self.sf, "SFUSERS.DAT"), "wb") as f:
            f.write(spitfire_record("John Doe") + spitfire_record("Bartholomew Q. Fitzgerald"))
        cases = [
            ("bartholomew q. fitzgerald", "c:\\files", "report.zip",
             b"\tBARTHOLOMEW Q. FITZGERALD\tC:\\FILES\\REPORT.ZIP\t"),
            ("john doe", "c:\\files\\private\\johnd", "report.zip",
             b"\tJOHN DOE\tC:\\FILES\\PRIVATE\\JOHND\\REPORT.ZIP\t"),
            ("john doe", "c:\\files", "report-2026.zip",
             b"\tJOHN DOE\tC:\\FILES\\REPORT-2026.ZIP\t"),
            ("john doe", "/srv/bbs/files/private/", "r.zip",
             b"\tJOHN DOE\t/SRV/BBS/FILES/PRIVATE/R.ZIP\t"),
        ]
        for name, directory, file_name, fields in cases:
            with self.subTest(name=name, directory=directory, file_name=file_name):
                if os.path.exists(self.box):
                    os.remove(self.box)
                prog = self.start()
                self.add_record(prog, name, directory, file_name, "figures", "y")
                prog.type("n\r")
                self.assertEqual(prog.wait_exit(), 0)
                self.assertEqual(self.box_bytes(), b"D" + b" " * 19 + fields + b"FIGURES\r\n")

    def test_a_long_directory_without_a_file_name_writes_nothing(self):
        # The whole-name form cannot hold a path that names a directory: said, no record.
        prog = self.start()
        self.answer(prog, "Do You Want to add a Private File?", "y")
        self.answer(prog, "Please Enter the Users Name!", "john doe")
        self.answer(prog, "Example: c:\\sf", "c:\\files\\private\\johndoe")
        self.answer(prog, "EXAMPLE: MYFILE.ZIP", "")
        self.answer(prog, "(30 Characters Maximum!", "figures")
        self.answer(prog, "(Remove File After Transfer)", "n")
        self.assertEqual(prog.wait_exit(), 1)
        self.assertIn("no record written", "".join(prog.text()))
        self.assertFalse(os.path.exists(self.box))

    def test_first_question_ends_the_utility(self):
        for answer in ("N", "n", "", "  n  "):
            with self.subTest(answer=answer):
                prog = self.start()
                self.answer(prog, "Do You Want to add a Private File?", answer)
                self.assertEqual(prog.wait_exit(), 0)
                self.assertEqual([line for line in prog.text() if line], [])
                self.assertEqual(os.listdir(self.door), [])

    def test_missing_spitfire_user_file(self):
        os.remove(os.path.join(self.sf, "SFUSERS.DAT"))
        prog = self.start()
        self.answer(prog, "Do You Want to add a Private File?", "y")
        self.assertEqual(prog.wait_exit(), 1)
        screen = "".join(prog.text())
        self.assertIn("C:\\SF\\SFUSERS.DAT", screen)
        self.assertIn("was not found", screen)
        self.assertEqual(os.listdir(self.door), [])
        self.assertEqual(os.listdir(self.sf), [])

    def test_end_of_input_at_every_question(self):
        answers = [("Do You Want to add a Private File?", "y"),
                   ("Please Enter the Users Name!", "john doe"),
                   ("Example: c:\\sf", "c:\\files"),
                   ("EXAMPLE: MYFILE.ZIP", "report.zip"),
                   ("(30 Characters Maximum!", "monthly figures"),
                   ("(Remove File After Transfer)", None)]
        for stop in range(len(answers)):
            with self.subTest(question=answers[stop][0]):
                prog = self.start()
                for text, typed in answers[:stop]:
                    self.answer(prog, text, typed)
                prog.wait_for_text(answers[stop][0])
                prog.type(b"\x04")
                self.assertEqual(prog.wait_exit(), 0)
                self.assertFalse(os.path.exists(self.box))
                self.assertTrue(prog.output.endswith(b"\x1b[0m\x1b[2J\x1b[H"))

    def test_interrupt_restores_the_colours_and_writes_nothing(self):
        prog = self.start()
        self.answer(prog, "Do You Want to add a Private File?", "y")
        self.answer(prog, "Please Enter the Users Name!", "john doe")
        prog.wait_for_text("Example: c:\\sf")
        prog.type(b"\x03")  # Ctrl-C: the terminal sends SIGINT
        self.assertEqual(prog.wait_exit(), 128 + 2)
        self.assertFalse(os.path.exists(self.box))
        # The last colour sent is the reset, and the shell's prompt starts on a line of its own.
        self.assertGreater(prog.output.rfind(b"\x1b[0m"), prog.output.rfind(b"\x1b[0;"))
        self.assertEqual(prog.cursor()[1], 1)


if __name__ == "__main__":
    unittest.main()
