// An empty program that takes in every object of one library, so that a library whose
// code needs another it does not link fails to link here.
int main() {
  return 0;
}
